# SPDX-License-Identifier: Apache-2.0
# The export table of skyquill.dll: the six functions by their plain names
# and the members of IEProxyHelper, nothing else.
# cmake -DOBJDUMP=<objdump> -DDLL=<skyquill.dll> -P check_exports.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
# One name per line; the brackets go first, as CMake lists cannot hold them.
string(FIND "${table}" "\n" heading)
math(EXPR heading "${heading} + 1")
string(SUBSTRING "${table}" ${heading} -1 table)
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" names "${table}")

set(expected InitLumoModule UninitLumoModule StartSkyquill SkyquillDataUpload
             CancelSkyquill StopSkyquill)
foreach(name ${expected})
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "${name} is not exported under its plain name")
  endif()
endforeach()
foreach(member _ZN13IEProxyHelper11GetInstanceEv _ZN13IEProxyHelper17GetDefaultIEProxyEv)
  if(NOT member IN_LIST names)
    message(FATAL_ERROR "IEProxyHelper is not exported as a class: ${member} missing")
  endif()
endforeach()
foreach(name ${names})
  if(name IN_LIST expected OR name MATCHES "^_ZNK?13IEProxyHelper")
    continue()
  endif()
  message(FATAL_ERROR "unexpected export: ${name}")
endforeach()
list(LENGTH names count)
message(STATUS "${count} exports, all expected")
