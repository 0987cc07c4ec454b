# cpack's .deb of this build, unpacked with dpkg-deb -x, holds a stripped
# library with its SONAME, the headers, the tools and both package files;
# a consumer builds against it through the CMake package (whose version file
# refuses another major version) and through pkg-config, and runs.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_out "${out}" PARENT_SCOPE)
endfunction()

step(${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
     -B ${WORK_DIR}/out)
file(GLOB debs ${WORK_DIR}/out/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()
step(dpkg-deb -f ${debs} Package Version Depends)
if(NOT step_out MATCHES "Package: skyquill\nVersion: ${VERSION}\n")
  message(FATAL_ERROR "package fields: ${step_out}")
endif()
set(root ${WORK_DIR}/root)
step(dpkg-deb -x ${debs} ${root})
set(usr ${root}/usr)

foreach(file lib/libskyquill.so.${VERSION} lib/libskyquill.so include/skyquill/skyquill.h
             include/skyquill/export.h lib/pkgconfig/skyquill.pc
             lib/cmake/skyquill/skyquillConfigVersion.cmake
             bin/skyquill-print bin/skyquill-mkinstall bin/skyquill-credtool
             bin/skyquill-cloud lib/libovutils.so lib/libVIRorudovEvu.so)
  if(NOT EXISTS ${usr}/${file})
    message(FATAL_ERROR "not in the package: ${file}")
  endif()
endforeach()
step(readelf -d ${usr}/lib/libskyquill.so.${VERSION})
string(REGEX MATCH "Library soname: \\[[^]]*\\]" soname "${step_out}")
if(NOT soname STREQUAL "Library soname: [libskyquill.so.${SOVERSION}]")
  message(FATAL_ERROR "SONAME: ${soname}")
endif()
foreach(binary lib/libskyquill.so.${VERSION} bin/skyquill-print)
  step(readelf -S ${usr}/${binary})
  if(step_out MATCHES "\\.debug_info|\\.symtab")
    message(FATAL_ERROR "${binary} is not stripped")
  endif()
endforeach()

set(run_env SKYQUILL_HOST_SETTINGS=${WORK_DIR}/host_settings.json
            LD_LIBRARY_PATH=${usr}/lib)
file(WRITE ${WORK_DIR}/host_settings.json
     "{\"userAppData\": \"${WORK_DIR}/appdata\"}")

# CMake: the version file takes this major version and refuses another.
step(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-consumer
     -DCMAKE_PREFIX_PATH=${usr} -DWANTED_VERSION=${VERSION}
     "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
step(${CMAKE_COMMAND} -E env ${run_env} ${WORK_DIR}/cmake-consumer/consumer)
math(EXPR next_major "${SOVERSION} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR}
                        -B ${WORK_DIR}/cmake-other-major
                        -DCMAKE_PREFIX_PATH=${usr} -DWANTED_VERSION=${next_major}.0
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package accepted version ${next_major}.0")
endif()

# pkg-config, from where the package was unpacked.
execute_process(COMMAND ${CMAKE_COMMAND} -E env
                        PKG_CONFIG_PATH=${usr}/lib/pkgconfig
                        pkg-config --cflags --libs skyquill
                RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs skyquill failed")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
step(c++ -std=c++17 ${consumer_flags} ${CONSUMER_DIR}/main.cpp ${flags}
     -o ${WORK_DIR}/pkg-config-consumer)
step(${CMAKE_COMMAND} -E env ${run_env} ${WORK_DIR}/pkg-config-consumer)
message(STATUS "package ${debs}: both consumers built and ran")
