# Installation: the library, its public headers under include/iconlib/, the two
# programs, a CMake package (find_package(iconlib)) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS iconlib EXPORT iconlibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iconlib)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/iconlib
        FILES_MATCHING PATTERN "*.h")
install(TARGETS iconmaker icondump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
# whatever prefix the install is given (cmake --install --prefix).
file(RELATIVE_PATH ICONLIB_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/iconlib.pc.in ${PROJECT_BINARY_DIR}/iconlib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/iconlib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
