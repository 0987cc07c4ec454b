# SPDX-License-Identifier: Apache-2.0
# The Windows zip of this build: what a consumer needs at the top, the
# stand-ins only in host-standins/ with their README, libcurl.dll stripped.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${out}")
endif()
file(GLOB zip ${WORK_DIR}/*.zip)
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
file(GLOB top ${WORK_DIR}/unpacked/*)

foreach(entry README.txt LICENSE bin/skyquill.dll bin/libcurl.dll lib/skyquill.dll.a
              include/skyquill/skyquill.h include/skyquill/export.h
              lib/cmake/skyquill/skyquillConfig.cmake
              lib/cmake/skyquill/skyquillConfigVersion.cmake lib/pkgconfig/skyquill.pc
              host-standins/README.txt host-standins/ovutils.dll host-standins/orbis.dll
              host-standins/VIRorudovEvu.dll host-standins/lumocore_base.dll
              host-standins/skyquill-print.exe)
  if(NOT EXISTS ${top}/${entry})
    message(FATAL_ERROR "not in the zip: ${entry}")
  endif()
endforeach()
foreach(standin ovutils.dll orbis.dll VIRorudovEvu.dll lumocore_base.dll)
  if(EXISTS ${top}/bin/${standin})
    message(FATAL_ERROR "the stand-in ${standin} lies beside the product in bin/")
  endif()
endforeach()
file(READ ${top}/README.txt readme)
foreach(words "MinGW-w64 g\\+\\+" "libstdc\\+\\+" "MSVC" "Apache License 2.0")
  if(NOT readme MATCHES "${words}")
    message(FATAL_ERROR "README.txt does not say ${words}")
  endif()
endforeach()
file(READ ${top}/host-standins/README.txt standins)
if(NOT standins MATCHES "stand in for")
  message(FATAL_ERROR "host-standins/README.txt does not say what they stand in for")
endif()
execute_process(COMMAND ${OBJDUMP} -h ${top}/bin/libcurl.dll
                RESULT_VARIABLE rc OUTPUT_VARIABLE sections)
if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_")
  message(FATAL_ERROR "libcurl.dll is not stripped")
endif()
message(STATUS "${zip}: complete")
