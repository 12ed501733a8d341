# Installation: the library, its public headers under include/iconlib/, the
# programs, a CMake package (find_package(iconlib)) and a pkg-config file.
include(CMakePackageConfigHelpers)
if(BUILD_SHARED_LIBS)
    set(ICONLIB_IS_SHARED ON)
else()
    set(ICONLIB_IS_SHARED OFF)
endif()

install(TARGETS iconlib EXPORT iconlibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iconlib)
# The public headers, from their list (cmake/library.cmake): the C interface
# and the opt-in C++ owners with the one header of rules they build on.
list(TRANSFORM ICONLIB_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/lib/include/iconlib/
     OUTPUT_VARIABLE ICONLIB_PUBLIC_HEADER_FILES)
install(FILES ${ICONLIB_PUBLIC_HEADER_FILES} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iconlib)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/iconlib)
if(TARGET iconmaker AND TARGET icondump)
    install(TARGETS iconmaker icondump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Installed programs of a shared build look for the library beside them
# ($ORIGIN/../lib), so they run from any prefix without LD_LIBRARY_PATH or
# an ldconfig run; the build tree's own run path is dropped at install.
if(BUILD_SHARED_LIBS)
    file(RELATIVE_PATH ICONLIB_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}"
         "/prefix/${CMAKE_INSTALL_LIBDIR}")
    if(APPLE)
        set(ICONLIB_PROGRAM_ORIGIN "@loader_path")
    else()
        set(ICONLIB_PROGRAM_ORIGIN "$ORIGIN")
    endif()
    foreach(program iconmaker icondump iconconv)
        if(TARGET ${program})
            set_target_properties(${program} PROPERTIES
                INSTALL_RPATH "${ICONLIB_PROGRAM_ORIGIN}/${ICONLIB_BIN_TO_LIB}")
        endif()
    endforeach()
endif()

install(EXPORT iconlibTargets NAMESPACE iconlib::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/iconlib)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/iconlibConfig.cmake.in
        ${PROJECT_BINARY_DIR}/iconlibConfig.cmake
        INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/iconlib)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/iconlibConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/iconlibConfig.cmake
              ${PROJECT_BINARY_DIR}/iconlibConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/iconlib)

# The .pc file names its prefix relative to its own place, so it stays right
# whatever prefix the install is given (cmake --install --prefix). A static
# library's own needs (the maths library, a sanitizer run time) go in Libs,
# so the plain `pkg-config --libs` line links it; a shared library carries
# the maths library itself, so only the sanitizer flags remain.
file(RELATIVE_PATH ICONLIB_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
# Callers of a shared build define ICONLIB_SHARED (Windows imports the
# functions from the DLL with it).
if(BUILD_SHARED_LIBS)
    set(ICONLIB_PC_CFLAGS " -DICONLIB_SHARED")
    set(ICONLIB_PC_LIBS "${ICONLIB_SANITIZE_LINK}")
    set(ICONLIB_PC_LIBS_PRIVATE "${ICONLIB_LINK_LIBS}")
else()
    set(ICONLIB_PC_CFLAGS "")
    string(STRIP "${ICONLIB_LINK_LIBS} ${ICONLIB_SANITIZE_LINK}" ICONLIB_PC_LIBS)
    set(ICONLIB_PC_LIBS_PRIVATE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/iconlib.pc.in ${PROJECT_BINARY_DIR}/iconlib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/iconlib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
