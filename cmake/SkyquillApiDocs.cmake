# SPDX-License-Identifier: Apache-2.0
# api-docs: the API reference of the public header, built by Doxygen with
# warnings as errors. Not part of the default build.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(SKYQUILL_API_DOCS_DIR ${CMAKE_BINARY_DIR}/api-docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
                 ${CMAKE_BINARY_DIR}/Doxyfile @ONLY)
  file(GLOB _public_headers ${PROJECT_SOURCE_DIR}/include/skyquill/*.h)
  add_custom_command(OUTPUT ${SKYQUILL_API_DOCS_DIR}/html/index.html
    COMMAND ${DOXYGEN_EXECUTABLE} ${CMAKE_BINARY_DIR}/Doxyfile
    DEPENDS ${CMAKE_BINARY_DIR}/Doxyfile ${_public_headers}
    COMMENT "API reference in ${SKYQUILL_API_DOCS_DIR}/html")
  add_custom_target(api-docs
    DEPENDS ${SKYQUILL_API_DOCS_DIR}/html/index.html)
endif()
