# The packages the installer's tests install, each signed with a throwaway
# self-signed code-signing certificate made here with openssl (valid for two
# days, its key never leaves the test folder): this build's package, a
# second build of the same version (another product code, as every build
# has), and an older version 0.9.0 made from the same tree, to upgrade from.
# Usage: cmake -DBUILD=<build tree> -DTEST=<folder> -DACTIONS=<dll> -DVERSION=<x.y.z>
#   -DTEMPLATE=<product.wxs.in> -DUPGRADE_CODE=<guid> -DWIXL=<wixl> -DMSIBUILD=<msibuild>
#   -DOPENSSL=<openssl> -DOSSLSIGNCODE=<osslsigncode> -DMAKE_MSI=<make_msi.cmake>
#   -P make_test_packages.cmake

set(signing "${TEST}/signing")
file(REMOVE_RECURSE "${signing}")
file(MAKE_DIRECTORY "${signing}")
string(RANDOM LENGTH 24 password)
file(WRITE "${signing}/password" "${password}")
foreach(step
    "req;-x509;-newkey;rsa:2048;-nodes;-keyout;${signing}/key.pem;-out;${signing}/certificate.pem;-days;2;-subj;/CN=TQZEPManagerLib throwaway test signing;-addext;keyUsage=critical,digitalSignature;-addext;extendedKeyUsage=codeSigning"
    "pkcs12;-export;-inkey;${signing}/key.pem;-in;${signing}/certificate.pem;-out;${signing}/signing.p12;-passout;file:${signing}/password")
  execute_process(COMMAND ${OPENSSL} ${step} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${step} failed:\n${out}${err}")
  endif()
endforeach()

# name|version|folder (the package file goes into the folder, its stage below it)
foreach(package
    "this build|${VERSION}|${TEST}/current"
    "a second build of the same version|${VERSION}|${TEST}/rebuilt"
    "the older version|0.9.0|${TEST}/older")
  string(REPLACE "|" ";" fields "${package}")
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 folder)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DBUILD=${BUILD} -DSTAGE=${folder}/stage -DVERSION=${version}
            -DACTIONS=${ACTIONS} -DTEMPLATE=${TEMPLATE} -DUPGRADE_CODE=${UPGRADE_CODE}
            -DOUT=${folder}/TQZEPManagerLib-${version}-win64.msi -DWIXL=${WIXL}
            -DMSIBUILD=${MSIBUILD} -DTQ_OSSLSIGNCODE=${OSSLSIGNCODE}
            -DTQ_SIGN_PKCS12=${signing}/signing.p12
            -DTQ_SIGN_PASSWORD_FILE=${signing}/password -P ${MAKE_MSI}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the package of ${name} was not made:\n${out}${err}")
  endif()
  message(STATUS "made the package of ${name}")
endforeach()
