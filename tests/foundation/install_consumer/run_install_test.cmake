# SPDX-License-Identifier: Apache-2.0
# cmake --install into a scratch prefix, then configure, build and run the
# consumer against it. Fails on the first step that fails.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/skyquill/skyquill.h include/skyquill/export.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
step(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build
     -DCMAKE_PREFIX_PATH=${prefix}
     "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
file(WRITE ${WORK_DIR}/host_settings.json
     "{\"userAppData\": \"${WORK_DIR}/appdata\"}")
# The host's libraries are the stand-ins, in their own folder.
foreach(lib libovutils.so liborbis.so libVIRorudovEvu.so liblumocore_base.so)
  if(NOT EXISTS ${prefix}/${HOST_LIB_DIR}/${lib})
    message(FATAL_ERROR "not installed: ${HOST_LIB_DIR}/${lib}")
  endif()
endforeach()
step(${CMAKE_COMMAND} -E env SKYQUILL_HOST_SETTINGS=${WORK_DIR}/host_settings.json
     LD_LIBRARY_PATH=${prefix}/${HOST_LIB_DIR}
     ${WORK_DIR}/build/consumer)
