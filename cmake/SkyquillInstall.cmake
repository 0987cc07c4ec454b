# cmake --install: the library, its public headers and a package config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS skyquill EXPORT skyquillTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The host's own libraries that the product links; a real host brings its own
# copies into the same folder.
install(TARGETS ovutils orbis
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/skyquill
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT skyquillTargets NAMESPACE skyquill::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skyquill)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/skyquillConfig.cmake.in
  ${CMAKE_BINARY_DIR}/skyquillConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skyquill)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/skyquillConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/skyquillConfig.cmake
              ${CMAKE_BINARY_DIR}/skyquillConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skyquill)
