# Makes the installer package from the install tree: installs the build into
# STAGE (the tree of the release zip), lists its files in the package
# description, builds it with wixl and sets with msibuild what wixl cannot
# say. Usage:
#   cmake -DBUILD=<build tree> -DSTAGE=<folder> -DVERSION=<x.y.z> -DACTIONS=<dll>
#         -DTEMPLATE=<product.wxs.in> -DUPGRADE_CODE=<guid> -DOUT=<file.msi>
#         -DWIXL=<wixl> -DMSIBUILD=<msibuild>
#         [-DTQ_OSSLSIGNCODE=<osslsigncode> -DTQ_SIGN_PKCS12=<file.p12>
#          -DTQ_SIGN_PASSWORD_FILE=<file> [-DTQ_SIGN_TIMESTAMP_URL=<url>]]
#         -P make_msi.cmake
# With a PKCS#12 file, what the package carries is signed (cmake/TqSign.cmake):
# the stage's DLL and programs, the custom actions' DLL, then the package.

set(PREFIX "${STAGE}")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TqInstallFresh.cmake)
foreach(input TQ_OSSLSIGNCODE TQ_SIGN_PKCS12 TQ_SIGN_PASSWORD_FILE TQ_SIGN_TIMESTAMP_URL)
  if(NOT DEFINED ${input})
    set(${input} "")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TqSign.cmake)
# The install step signs them too when the build is configured to; signed
# here again, the package holds what this run was given to sign with.
file(GLOB shipped_binaries "${STAGE}/bin/*.dll" "${STAGE}/bin/*.exe")
tq_sign_files(${shipped_binaries})

# Element ids from the path, so that a folder or file keeps its component
# (wixl derives Guid="*" from it) from one version to the next.
function(tq_msi_id prefix path out)
  string(MD5 hash "${path}")
  string(SUBSTRING "${hash}" 0 16 hash)
  set(${out} "${prefix}${hash}" PARENT_SCOPE)
endfunction()

# wixl takes sources relative to its working folder (an absolute one trips
# it): it runs in the stage's parent, where the actions DLL is copied too.
get_filename_component(work "${STAGE}" DIRECTORY)
get_filename_component(stage_name "${STAGE}" NAME)
set(TQ_MSI_STAGE "${stage_name}")

set(TQ_MSI_DIRECTORIES "")
set(TQ_MSI_COMPONENT_REFS "")
set(versioned "")
# Appends the elements of folder rel (relative to STAGE, "" for the top).
# Every folder also gets a component that removes it at uninstall: Wine's
# msiexec leaves a folder that holds no file of its own (share\doc).
function(tq_msi_folder rel indent)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${STAGE}/${rel}" "${STAGE}/${rel}/*")
  list(SORT entries)
  tq_msi_id(r_ "folder:${rel}" remover)
  # wixl derives Guid="*" only from a file; the same rule by hand.
  string(UUID guid NAMESPACE ${UPGRADE_CODE} NAME "folder:${rel}" TYPE SHA1 UPPER)
  string(APPEND TQ_MSI_DIRECTORIES
    "${indent}<Component Id=\"${remover}\" Guid=\"${guid}\" Win64=\"yes\">"
    "<RemoveFolder Id=\"${remover}\" On=\"uninstall\"/></Component>\n")
  string(APPEND TQ_MSI_COMPONENT_REFS "      <ComponentRef Id=\"${remover}\"/>\n")
  foreach(name IN LISTS entries)
    if(rel STREQUAL "")
      set(path "${name}")
    else()
      set(path "${rel}/${name}")
    endif()
    if(IS_DIRECTORY "${STAGE}/${path}")
      tq_msi_id(d_ "${path}" id)
      if(path STREQUAL "bin")
        set(id BinFolder)
      endif()
      string(APPEND TQ_MSI_DIRECTORIES "${indent}<Directory Id=\"${id}\" Name=\"${name}\">\n")
      tq_msi_folder("${path}" "${indent}  ")
      string(APPEND TQ_MSI_DIRECTORIES "${indent}</Directory>\n")
    else()
      tq_msi_id(c_ "${path}" component)
      tq_msi_id(f_ "${path}" file)
      string(APPEND TQ_MSI_DIRECTORIES
        "${indent}<Component Id=\"${component}\" Guid=\"*\" Win64=\"yes\">"
        "<File Id=\"${file}\" Name=\"${name}\" Source=\"${stage_name}/${path}\" KeyPath=\"yes\"/>"
        "</Component>\n")
      string(APPEND TQ_MSI_COMPONENT_REFS "      <ComponentRef Id=\"${component}\"/>\n")
      if(name MATCHES "\\.(dll|exe)$")
        list(APPEND versioned "${file}")
      endif()
    endif()
  endforeach()
  set(TQ_MSI_DIRECTORIES "${TQ_MSI_DIRECTORIES}" PARENT_SCOPE)
  set(TQ_MSI_COMPONENT_REFS "${TQ_MSI_COMPONENT_REFS}" PARENT_SCOPE)
  set(versioned "${versioned}" PARENT_SCOPE)
endfunction()
tq_msi_folder("" "          ")
list(APPEND versioned SimulatorServiceExe)

set(TQ_MSI_VERSION "${VERSION}")
set(TQ_MSI_UPGRADE_CODE "${UPGRADE_CODE}")
set(TQ_MSI_BIN_DIRECTORY BinFolder)
file(COPY "${ACTIONS}" DESTINATION "${work}")
get_filename_component(TQ_MSI_ACTIONS "${ACTIONS}" NAME)
tq_sign_files("${work}/${TQ_MSI_ACTIONS}")
set(wxs "${work}/product.wxs")
configure_file("${TEMPLATE}" "${wxs}" @ONLY)

file(REMOVE "${OUT}")
execute_process(COMMAND ${WIXL} -a x64 -o "${OUT}" product.wxs WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS "${OUT}")
  message(FATAL_ERROR "wixl failed:\n${out}${err}")
endif()

# What wixl 0.101 cannot say:
# - a rollback action: Execute="rollback" is not known to it (1 DLL, 256
#   rollback, 1024 in-script, 2048 no impersonation);
# - file versions: it reads no version resource, and a versioned file is
#   what Windows Installer's file rules and tools expect of a DLL or program;
# - KEEPDATA among the properties passed to the deferred actions of a
#   managed install;
# - the library's feature that cannot be left out (Absent="disallow", 16).
function(tq_msi_query query)
  execute_process(COMMAND ${MSIBUILD} "${OUT}" -q "${query}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed on ${query}:\n${out}${err}")
  endif()
endfunction()
tq_msi_query("UPDATE `CustomAction` SET `Type` = 3329 WHERE `Action` = 'RollbackProductTree'")
tq_msi_query("UPDATE `Property` SET `Value` = 'KEEPDATA;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE `Property` = 'SecureCustomProperties'")
tq_msi_query("UPDATE `Feature` SET `Attributes` = 16 WHERE `Feature` = 'Library'")
foreach(file IN LISTS versioned)
  tq_msi_query("UPDATE `File` SET `Version` = '${VERSION}.0' WHERE `File` = '${file}'")
endforeach()
# Last: any change to the package after it would break its signature.
tq_sign_files("${OUT}")
message(STATUS "made ${OUT}")
