# Authenticode signatures with Debian's osslsigncode, for machines that load
# only signed code (WDAC, AppLocker). include() it with these set:
#   TQ_OSSLSIGNCODE        the osslsigncode program
#   TQ_SIGN_PKCS12         the PKCS#12 file with the signing key and its
#                          certificate chain; empty: nothing is signed
#   TQ_SIGN_PASSWORD_FILE  the file that holds the PKCS#12 file's password
#                          (read by osslsigncode, never on a command line)
#   TQ_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service, so a
#                          signature outlives its certificate
# and call tq_sign_files(<file>...). A file signed already gets the new
# signature in place of its old one.

function(tq_sign_files)
  if(TQ_SIGN_PKCS12 STREQUAL "")
    return()
  endif()
  set(timestamp "")
  if(NOT TQ_SIGN_TIMESTAMP_URL STREQUAL "")
    set(timestamp -ts "${TQ_SIGN_TIMESTAMP_URL}")
  endif()
  foreach(file IN LISTS ARGN)
    set(signed "${file}.signed")
    file(REMOVE "${signed}")
    execute_process(
      COMMAND "${TQ_OSSLSIGNCODE}" sign -pkcs12 "${TQ_SIGN_PKCS12}"
              -readpass "${TQ_SIGN_PASSWORD_FILE}" -h sha256 -n TQZEPManagerLib
              ${timestamp} -in "${file}" -out "${signed}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT EXISTS "${signed}")
      file(REMOVE "${signed}")
      message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${out}${err}")
    endif()
    file(RENAME "${signed}" "${file}")
    message(STATUS "Signed: ${file}")
  endforeach()
endfunction()
