# SPDX-License-Identifier: Apache-2.0
# Build settings of the product: fixed texts a release chooses, and the key of
# the credential files.
set(SKYQUILL_PRINT_CLIENT_ID "104873921" CACHE STRING
    "Nine-digit OAuth client identifier of the print-cloud credential set")
set(SKYQUILL_SMARTHOME_CLIENT_ID "104873922" CACHE STRING
    "Nine-digit OAuth client identifier of the smart-home credential set")
set(SKYQUILL_SMARTHOME_REDIRECT_URI "https://smarthome.skyquill.invalid/oauth/callback"
    CACHE STRING "Redirect URI of the smart-home credential set")
set(SKYQUILL_APP_VERSION "4.0.4.001" CACHE STRING
    "Application version text handed to the route service")
set(SKYQUILL_DEFAULT_PRINT_BASE_URL "https://print.skyquill.invalid" CACHE STRING
    "Default print service origin, replaced by the route lookup before any request")
set(SKYQUILL_CREDENTIAL_KEY_FILE "" CACHE FILEPATH
    "File holding the AES-256 key of the credential files as 64 hexadecimal digits")

# Where an installed system keeps what the tools need: the host's stand-in
# libraries in a folder of their own below <libdir> (never beside a real
# host's libraries of the same names; relative to the prefix), and the
# credential key skyquill-mkinstall reads when given none.
include(GNUInstallDirs)
set(SKYQUILL_INSTALL_HOSTLIBDIR "${CMAKE_INSTALL_LIBDIR}/skyquill/host" CACHE STRING
    "Folder below the prefix for the host's stand-in libraries")
set(SKYQUILL_SYSTEM_KEY_FILE "${CMAKE_INSTALL_FULL_SYSCONFDIR}/skyquill/credential.key"
    CACHE FILEPATH "The credential key file skyquill-mkinstall falls back to")

set(SKYQUILL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${SKYQUILL_GENERATED_DIR})

# Without a key file a development key is made once per build folder; a
# release must bring its own so no key is ever shared through the sources.
if(SKYQUILL_CREDENTIAL_KEY_FILE)
  file(READ ${SKYQUILL_CREDENTIAL_KEY_FILE} _skyquill_key_hex)
else()
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "A Release build needs -DSKYQUILL_CREDENTIAL_KEY_FILE=<key file>")
  endif()
  set(_skyquill_dev_key ${SKYQUILL_GENERATED_DIR}/credential_key.hex)
  if(NOT EXISTS ${_skyquill_dev_key})
    execute_process(COMMAND openssl rand -hex 32
                    OUTPUT_VARIABLE _skyquill_key_hex
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rand_rc)
    if(NOT _rand_rc EQUAL 0)
      message(FATAL_ERROR "openssl rand failed; install openssl or give SKYQUILL_CREDENTIAL_KEY_FILE")
    endif()
    file(WRITE ${_skyquill_dev_key} "${_skyquill_key_hex}\n")
    file(CHMOD ${_skyquill_dev_key} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  set(SKYQUILL_CREDENTIAL_KEY_FILE ${_skyquill_dev_key})
  file(READ ${_skyquill_dev_key} _skyquill_key_hex)
endif()
string(STRIP "${_skyquill_key_hex}" _skyquill_key_hex)
if(NOT _skyquill_key_hex MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "The credential key file must hold 64 hexadecimal digits")
endif()
string(LENGTH "${_skyquill_key_hex}" _key_len)
if(NOT _key_len EQUAL 64)
  message(FATAL_ERROR "The credential key file must hold 64 hexadecimal digits")
endif()
string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," SKYQUILL_CREDENTIAL_KEY_BYTES "${_skyquill_key_hex}")
# The path tools and the installation builder read the key from.
set(SKYQUILL_CREDENTIAL_KEY_PATH ${SKYQUILL_CREDENTIAL_KEY_FILE} CACHE INTERNAL "")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${SKYQUILL_GENERATED_DIR}/skyquill_build_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/credential_key.inc.in
               ${SKYQUILL_GENERATED_DIR}/credential_key.inc @ONLY)
file(CHMOD ${SKYQUILL_GENERATED_DIR}/credential_key.inc PERMISSIONS OWNER_READ OWNER_WRITE)
