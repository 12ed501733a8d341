# The library target: every source under lib/, nothing generated at configure
# time. Static by default; BUILD_SHARED_LIBS=ON gives libiconlib.so.MAJOR.
#
# The sources compile once, into iconlib_objects, and the library is made of
# those objects. A shared library exports only the public interface, so the
# project's own programs that reach internal names (fuzz targets that check
# the trees a reader builds) link iconlib_internal instead: in a shared build
# a static library of the same objects, in a static build the library itself.
# Either way such a program holds one copy of the code, and nothing internal
# is exported to make it link.
file(GLOB ICONLIB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lib/*/*.cpp)
add_library(iconlib_objects OBJECT ${ICONLIB_SOURCES})
add_library(iconlib $<TARGET_OBJECTS:iconlib_objects>)
add_library(iconlib::iconlib ALIAS iconlib)

# The public headers are lib/include/iconlib/ (callers include "iconlib.h");
# the library's sources name them "iconlib/NAME.h" and reach the internal
# headers beside them by relative paths. ICONLIB_INTERNAL_INCLUDE_DIRS is the
# test-only path to the internal headers ("ico/ico_kept.hpp"), for the tests
# and the PNG library built beside the core.
target_include_directories(iconlib_objects PRIVATE
    ${PROJECT_SOURCE_DIR}/lib/include/iconlib ${PROJECT_SOURCE_DIR}/lib/include)
target_include_directories(iconlib PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/lib/include/iconlib>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/iconlib>)
# The installed headers, each in lib/include/iconlib/ (a new public header is
# added here and included from iconlib.h).
set(ICONLIB_PUBLIC_HEADERS
    iconlib.h iconlib.hpp iconlib_decls.h iconlib_version.h
    ico_records.h undo_step.h
    pixel_matrix.h palette.h palette_file.h icon_image.h icon_document.h undo_steps.h
    image_records.hpp
    ico_file.h ico_layout.h ico_planes.h
    icon_picture.h
    icon_icns.h
    icon_edit.h icon_kind.h icon_transform.h undo.h
    colour_grid.h
    icon_dump.h
    icon_resources.h
    icon_ani.h
    icon_resources_replace.h)
# A shared build exports the functions marked ICONLIB_API (on Windows:
# dllexport while it is built, dllimport for its callers).
if(BUILD_SHARED_LIBS)
    target_compile_definitions(iconlib_objects PRIVATE ICONLIB_BUILDING_SHARED)
    target_compile_definitions(iconlib INTERFACE ICONLIB_SHARED)
endif()
set(ICONLIB_INTERNAL_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/lib/include)
target_compile_features(iconlib_objects PUBLIC c_std_11)
target_compile_features(iconlib PUBLIC c_std_11)

# A C program links the library with the C compiler: the inside is C++17
# without exceptions or run-time type information and with the C allocator,
# so it needs nothing from the C++ run-time library. The shared library is
# linked as C, so a stray need of the C++ run time stays an undefined symbol
# (which the install test looks for) instead of being met by -lstdc++.
target_compile_options(iconlib_objects PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
set_target_properties(iconlib_objects PROPERTIES
    CXX_STANDARD 17
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Objects for a shared library are position-independent (add_library does
# that for its own sources only).
if(BUILD_SHARED_LIBS)
    set_target_properties(iconlib_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
set_target_properties(iconlib PROPERTIES
    LINKER_LANGUAGE C
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

# The resampler rounds every single-precision step where the value is stored;
# a fused multiply-add (contraction, e.g. under -mfma) would skip roundings.
set_source_files_properties(${PROJECT_SOURCE_DIR}/lib/resample/colour_grid.cpp
    PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# The maths library, where the platform keeps it apart from the C library
# (found by its file: a test compile would trip over -Werror and the builtin
# declarations of the maths functions).
find_library(ICONLIB_LIBM m)
mark_as_advanced(ICONLIB_LIBM)
set(ICONLIB_LINK_LIBS "")
if(ICONLIB_LIBM)
    target_link_libraries(iconlib PUBLIC m)
    set(ICONLIB_LINK_LIBS "-lm")
endif()

# A library compiled under sanitizers needs their run time in every program
# that links it: carry the -fsanitize= choices of the compile flags to the
# consumers (through the target, the CMake package and pkg-config).
string(REGEX MATCHALL "-fsanitize=[^ ]+" ICONLIB_SANITIZE_FLAGS "${CMAKE_CXX_FLAGS}")
list(FILTER ICONLIB_SANITIZE_FLAGS EXCLUDE REGEX "fuzzer")
if(ICONLIB_SANITIZE_FLAGS)
    target_link_options(iconlib INTERFACE ${ICONLIB_SANITIZE_FLAGS})
    if(BUILD_SHARED_LIBS)
        target_link_options(iconlib PRIVATE ${ICONLIB_SANITIZE_FLAGS})
    endif()
endif()
list(JOIN ICONLIB_SANITIZE_FLAGS " " ICONLIB_SANITIZE_LINK)

# The library with its internal names reachable, for the project's own fuzz
# targets (see the top of this file); the internal headers come with it.
if(BUILD_SHARED_LIBS)
    add_library(iconlib_internal STATIC $<TARGET_OBJECTS:iconlib_objects>)
    set_target_properties(iconlib_internal PROPERTIES LINKER_LANGUAGE C)
    target_include_directories(iconlib_internal PUBLIC ${PROJECT_SOURCE_DIR}/lib/include/iconlib)
    target_compile_features(iconlib_internal PUBLIC c_std_11)
    if(ICONLIB_LIBM)
        target_link_libraries(iconlib_internal PUBLIC m)
    endif()
    if(ICONLIB_SANITIZE_FLAGS)
        target_link_options(iconlib_internal INTERFACE ${ICONLIB_SANITIZE_FLAGS})
    endif()
else()
    add_library(iconlib_internal INTERFACE)
    target_link_libraries(iconlib_internal INTERFACE iconlib)
endif()
target_include_directories(iconlib_internal INTERFACE ${ICONLIB_INTERNAL_INCLUDE_DIRS})
