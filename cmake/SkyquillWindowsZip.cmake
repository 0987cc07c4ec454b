# SPDX-License-Identifier: Apache-2.0
# The Windows zip (cpack): what a host developer builds against and ships -
# skyquill.dll with its import library, libcurl.dll stripped, the header, the
# CMake and pkg-config files, a README and the licence - and, in a folder of
# their own, the host's stand-in DLLs with skyquill-print.exe, which only try
# the library out: a real host brings its own DLLs of those names.
install(TARGETS skyquill-print RUNTIME DESTINATION host-standins)
install(TARGETS ovutils orbis lumo_account lumocore_base
        RUNTIME DESTINATION host-standins)

# install(FILES) is never stripped, so the zip takes a stripped copy.
set(_curl_dll ${CMAKE_BINARY_DIR}/zip/libcurl.dll)
add_custom_command(OUTPUT ${_curl_dll}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${_curl_dll}
          ${SKYQUILL_WINDOWS_DEPS}/bin/libcurl.dll
  DEPENDS ${SKYQUILL_WINDOWS_DEPS}/bin/libcurl.dll
  COMMENT "Stripping libcurl.dll for the zip")
add_custom_target(skyquill_zip_curl ALL DEPENDS ${_curl_dll})
install(FILES ${_curl_dll} DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/zip/README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zip/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/host-standins-README.txt
        DESTINATION host-standins RENAME README.txt)

# cpack packs what was built; it does not build the whole tree (the tests
# included) again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME skyquill)
set(CPACK_PACKAGE_VENDOR "Skyquill")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
include(CPack)
