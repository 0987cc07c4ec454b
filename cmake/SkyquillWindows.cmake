# SPDX-License-Identifier: Apache-2.0
# Dependencies of the Windows build. libcurl (Schannel), tinyxml2 and
# GoogleTest come from scripts/build-windows-deps, built from Debian's
# sources into the build folder; the Windows API stands in for OpenSSL,
# libproxy and libuuid.
set(SKYQUILL_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/windows-deps/prefix" CACHE PATH
    "Prefix holding the Windows builds of libcurl, tinyxml2 and GoogleTest")
if(NOT EXISTS "${SKYQUILL_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "Windows dependencies missing: run "
                      "scripts/build-windows-deps ${CMAKE_BINARY_DIR} first")
endif()
set(_deps "${SKYQUILL_WINDOWS_DEPS}")

# DLLs carry their Windows names ("ovutils.dll", "VIRorudovEvu.dll").
# A DLL without dllexport exports every symbol of its own objects; what the
# thread runtime, libssp, the platform layer and tinyxml2 bring stays inside
# it, or each DLL linking two of them would see their symbols twice.
string(APPEND CMAKE_SHARED_LINKER_FLAGS
       " -Wl,--exclude-libs,libpthread.a:libgcc_eh.a:libgcc.a:libstdc++.a:libssp.a:libssp_nonshared.a:libskyquill_platform.a:libtinyxml2.a")
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

add_library(CURL::libcurl SHARED IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${_deps}/bin/libcurl.dll"
  IMPORTED_IMPLIB "${_deps}/lib/libcurl.dll.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")
# Every program and DLL of an installation finds libcurl.dll beside it.
file(COPY "${_deps}/bin/libcurl.dll" DESTINATION "${CMAKE_BINARY_DIR}/bin")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")

add_library(PkgConfig::TINYXML2 STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::TINYXML2 PROPERTIES
  IMPORTED_LOCATION "${_deps}/lib/libtinyxml2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")

# GUIDs come from CoCreateGuid.
add_library(PkgConfig::UUID INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::UUID PROPERTIES INTERFACE_LINK_LIBRARIES "ole32")

# AES through CNG.
add_library(OpenSSL::Crypto INTERFACE IMPORTED GLOBAL)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES "bcrypt")

set(GTest_DIR "${_deps}/lib/cmake/GTest" CACHE PATH "" FORCE)

# Wine runs the test programs; one persistent server per run keeps each
# start cheap (scripts/test-windows starts it).
set(SKYQUILL_WINE_ENVIRONMENT "WINEDEBUG=-all")

# Hardening of every program and DLL the project builds (the dependencies
# keep their own flags). The stack protector and the fortified calls need
# libssp, which -static links into each image, so no MinGW runtime DLL comes
# along. The image flags are binutils' defaults today; the project sets them
# so a change of defaults cannot drop them.
add_compile_options(-fstack-protector-strong)
# Fortified calls need optimisation; a Debug build would only warn.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-fstack-protector-strong -Wl,--dynamicbase
                 -Wl,--high-entropy-va -Wl,--nxcompat)
# skyquill.dll's version resource.
enable_language(RC)
