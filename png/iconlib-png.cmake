# The png component of the iconlib package: target iconlib::png (the PNG
# codec and .png files), which needs libspng and zlib (and libdeflate, when
# it was built with it) where the consumer builds.
if(NOT TARGET iconlib::spng)
    find_path(ICONLIB_SPNG_INCLUDE_DIR spng.h)
    find_library(ICONLIB_SPNG_LIBRARY NAMES spng)
    if(NOT ICONLIB_SPNG_INCLUDE_DIR OR NOT ICONLIB_SPNG_LIBRARY)
        set(iconlib_png_FOUND FALSE)
        set(iconlib_NOT_FOUND_MESSAGE "iconlib png component: libspng not found")
        return()
    endif()
    add_library(iconlib::spng UNKNOWN IMPORTED)
    set_target_properties(iconlib::spng PROPERTIES
        IMPORTED_LOCATION ${ICONLIB_SPNG_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${ICONLIB_SPNG_INCLUDE_DIR})
endif()
# Built with libdeflate (1) or without (0).
if(@ICONLIB_PNG_LIBDEFLATE@ AND NOT TARGET iconlib::deflate)
    find_path(ICONLIB_DEFLATE_INCLUDE_DIR libdeflate.h)
    find_library(ICONLIB_DEFLATE_LIBRARY NAMES libdeflate.a deflate)
    if(NOT ICONLIB_DEFLATE_LIBRARY)
        set(iconlib_png_FOUND FALSE)
        set(iconlib_NOT_FOUND_MESSAGE "iconlib png component: libdeflate not found")
        return()
    endif()
    add_library(iconlib::deflate UNKNOWN IMPORTED)
    set_target_properties(iconlib::deflate PROPERTIES IMPORTED_LOCATION ${ICONLIB_DEFLATE_LIBRARY})
endif()
include(CMakeFindDependencyMacro)
find_dependency(ZLIB)
include("${CMAKE_CURRENT_LIST_DIR}/iconlibPngTargets.cmake")
set(iconlib_png_FOUND TRUE)
