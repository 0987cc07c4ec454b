# SPDX-License-Identifier: Apache-2.0
# The hardening a distribution build gets from its compiler flags (fortified
# string and memory calls, stack protector, read-only relocations bound at
# start), here by default for every optimised build. Flags that already ask
# for fortification win: a package build brings its own. The sanitizer and
# fuzz builds instrument the same calls and stay as they are; Windows is
# hardened through its own linker options.
option(SKYQUILL_HARDEN "Fortify, stack protector, RELRO and BIND_NOW in optimised builds" ON)
if(SKYQUILL_HARDEN AND NOT WIN32 AND NOT SKYQUILL_SANITIZE AND NOT SKYQUILL_TSAN
   AND NOT SKYQUILL_FUZZ)
  set(_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<${_optimised}:_FORTIFY_SOURCE=2>)
  endif()
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "-fstack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  if(NOT "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-z,now")
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
