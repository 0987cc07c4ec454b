# cmake --install: the library, its public headers, a CMake package with its
# version file, a pkg-config file and the tools; cpack makes a .deb of that
# (a .zip from the Windows build).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS skyquill EXPORT skyquillTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The host's own libraries that the product links; a real host brings its own
# copies into the same folder.
install(TARGETS ovutils orbis
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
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

# pkg-config: the file finds the prefix from where it lies.
file(RELATIVE_PATH SKYQUILL_PC_TO_PREFIX
     "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${CMAKE_CURRENT_LIST_DIR}/skyquill.pc.in
               ${CMAKE_BINARY_DIR}/skyquill.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/skyquill.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The tools, and the account service's stand-ins that an installation laid
# out by skyquill-mkinstall needs. The programs find the libraries beside
# them in the build and in ../<libdir> once installed.
file(RELATIVE_PATH _bin_to_lib "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${CMAKE_INSTALL_LIBDIR}")
if(WIN32)
  install(TARGETS skyquill-print RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # libcurl.dll beside the DLL that needs it.
  install(FILES "${SKYQUILL_WINDOWS_DEPS}/bin/libcurl.dll"
          DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  set(_tools skyquill-print skyquill-credtool skyquill-mkinstall skyquill-cloud)
  set_target_properties(${_tools} PROPERTIES
    INSTALL_RPATH "$ORIGIN;$ORIGIN/${_bin_to_lib}")
  install(TARGETS ${_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS lumo_account lumocore_base
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# cpack packs what was built; it does not build the whole tree (the tests
# included) again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME skyquill)
set(CPACK_PACKAGE_VENDOR "Skyquill")
set(CPACK_PACKAGE_CONTACT "Skyquill maintainers <skyquill@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Cloud printing library for a printer-management host, with its tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The package's own libraries satisfy each other.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      "${CMAKE_BINARY_DIR}/bin")
endif()
include(CPack)
