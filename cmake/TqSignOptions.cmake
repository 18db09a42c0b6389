# The signing options (cmake/TqSign.cmake signs), read by the install step
# and the installer package's target. Unsigned unless TQ_SIGN_PKCS12 is set.
include_guard(GLOBAL)
set(TQ_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file that signs the DLL, the tools, the installer's actions and the MSI; empty: unsigned")
set(TQ_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of TQ_SIGN_PKCS12")
set(TQ_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping URL for the signatures (optional)")
find_program(TQ_OSSLSIGNCODE NAMES osslsigncode REQUIRED)
if(NOT TQ_SIGN_PKCS12 STREQUAL "")
  foreach(input TQ_SIGN_PKCS12 TQ_SIGN_PASSWORD_FILE)
    if(NOT EXISTS "${${input}}")
      message(FATAL_ERROR "${input} names no file: '${${input}}'")
    endif()
  endforeach()
endif()
