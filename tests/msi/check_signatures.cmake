# Verifies, against the tests' throwaway certificate, the signature of
# everything the package of this build carries signed: the package, the
# custom actions' DLL in its Binary table, and the DLL and programs of the
# tree it installs (the files of its cabinet, byte for byte; the package
# tests compare them).
# Usage: cmake -DTEST=<folder> -DVERSION=<x.y.z> -DMSIINFO=<msiinfo>
#   -DOSSLSIGNCODE=<osslsigncode> -P check_signatures.cmake

set(package "${TEST}/current/TQZEPManagerLib-${VERSION}-win64.msi")
set(actions "${TEST}/current/ProductActions.dll")
execute_process(COMMAND ${MSIINFO} extract "${package}" Binary.ProductActions
                OUTPUT_FILE "${actions}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msiinfo cannot extract the custom actions' DLL from ${package}")
endif()

set(failures "")
foreach(file "${package}" "${actions}" "${TEST}/current/stage/bin/TQZEPManagerLib.dll"
        "${TEST}/current/stage/bin/tqzepctl.exe" "${TEST}/current/stage/bin/tqzep-stack.exe")
  execute_process(COMMAND ${OSSLSIGNCODE} verify -CAfile "${TEST}/signing/certificate.pem"
                          -in "${file}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "Signature verification: ok")
    set(failures "${failures}\n  ${file}:\n${out}${err}")
  endif()
endforeach()
# Against the system's certificates the same signature fails: the check
# above is the throwaway certificate's, not a formality.
execute_process(COMMAND ${OSSLSIGNCODE} verify -in "${package}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  set(failures "${failures}\n  ${package} verifies without the test's certificate")
endif()
if(failures)
  message(FATAL_ERROR "signatures that do not verify:${failures}")
endif()
message(STATUS "every signature verifies")
