# SPDX-License-Identifier: Apache-2.0
# cmake --install: the library, its public headers, a CMake package with its
# version file, a pkg-config file, the tools with their manual pages, the
# example host's sources and, in a folder of their own, the host's stand-in
# libraries. debian/ splits that into packages; cpack makes the Windows zip.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS skyquill EXPORT skyquillTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/skyquill
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT skyquillTargets NAMESPACE skyquill::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skyquill)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/skyquillConfig.cmake.in
  ${CMAKE_BINARY_DIR}/skyquillConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skyquill
  PATH_VARS SKYQUILL_INSTALL_HOSTLIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/skyquillConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/skyquillConfig.cmake
              ${CMAKE_BINARY_DIR}/skyquillConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/skyquill)

# pkg-config: the file finds the prefix from where it lies.
file(RELATIVE_PATH SKYQUILL_PC_TO_PREFIX
     "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(SKYQUILL_PC_HOST_LINK "")
if(NOT WIN32)
  set(SKYQUILL_PC_HOST_LINK "-Wl,-rpath-link,\${hostlibdir} ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/skyquill.pc.in
               ${CMAKE_BINARY_DIR}/skyquill.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/skyquill.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The example host as a host developer starts from: its sources, both ways
# of building it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/SkyquillWindowsZip.cmake)
  return()
endif()

# The host's libraries that the product links and the account service it
# binds: stand-ins with the unversioned names of a real host's own, so in a
# folder of their own (SKYQUILL_INSTALL_HOSTLIBDIR), never beside the
# system's libraries. A real host brings its own copies.
install(TARGETS ovutils orbis lumo_account lumocore_base
        LIBRARY DESTINATION ${SKYQUILL_INSTALL_HOSTLIBDIR})

# The tools find the stand-ins the way the build finds everything: beside
# them first (in the build, and in an installation folder that holds a copy
# of skyquill-print), else through the relative path once installed.
file(RELATIVE_PATH SKYQUILL_BIN_TO_HOSTLIB "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${SKYQUILL_INSTALL_HOSTLIBDIR}")
set(_tools skyquill-print skyquill-credtool skyquill-mkinstall skyquill-cloud)
set_target_properties(${_tools} PROPERTIES
  INSTALL_RPATH "$ORIGIN;$ORIGIN/${SKYQUILL_BIN_TO_HOSTLIB}")
install(TARGETS ${_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# One manual page per tool, written as roff in man/.
file(GLOB _man_pages ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
