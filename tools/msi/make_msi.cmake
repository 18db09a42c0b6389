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
set(TQ_MSI_RUNTIME_REFS "")
set(TQ_MSI_DEBUG_REFS "")
set(TQ_MSI_SDK_REFS "")
set(versioned "")
# The feature of a file or folder of the tree: the SDK (header, import
# libraries, CMake package), the debug information, or the runtime.
function(tq_msi_feature path out)
  if(path MATCHES "^(include|lib)(/|$)")
    set(${out} SDK PARENT_SCOPE)
  elseif(path MATCHES "\\.debug$")
    set(${out} DEBUG PARENT_SCOPE)
  else()
    set(${out} RUNTIME PARENT_SCOPE)
  endif()
endfunction()
# The service's program has its own component in the template: one file,
# one component.
set(tq_msi_own_component "bin/tqzep-stack.exe")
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
  tq_msi_feature("${rel}" feature)
  string(APPEND TQ_MSI_${feature}_REFS "      <ComponentRef Id=\"${remover}\"/>\n")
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
    elseif(NOT path STREQUAL tq_msi_own_component)
      tq_msi_id(c_ "${path}" component)
      tq_msi_id(f_ "${path}" file)
      string(APPEND TQ_MSI_DIRECTORIES
        "${indent}<Component Id=\"${component}\" Guid=\"*\" Win64=\"yes\">"
        "<File Id=\"${file}\" Name=\"${name}\" Source=\"${stage_name}/${path}\" KeyPath=\"yes\"/>"
        "</Component>\n")
      tq_msi_feature("${path}" feature)
      string(APPEND TQ_MSI_${feature}_REFS "      <ComponentRef Id=\"${component}\"/>\n")
      if(name MATCHES "\\.(dll|exe)$")
        list(APPEND versioned "${file}")
      endif()
    endif()
  endforeach()
  set(TQ_MSI_DIRECTORIES "${TQ_MSI_DIRECTORIES}" PARENT_SCOPE)
  foreach(feature RUNTIME DEBUG SDK)
    set(TQ_MSI_${feature}_REFS "${TQ_MSI_${feature}_REFS}" PARENT_SCOPE)
  endforeach()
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
# - rollback and commit actions: Execute="rollback" and "commit" are not
#   known to it (1 DLL, 256 rollback, 512 commit, 1024 in-script, 2048 no
#   impersonation);
# - file versions: it reads no version resource, and a versioned file is
#   what Windows Installer's file rules and tools expect of a DLL or program;
# - the properties passed from the client to the install of a managed run:
#   every one a command line may set;
# - the runtime feature that cannot be left out (Absent="disallow", 16);
# - the same version found as one to replace (512: the maximum included);
# - the service's SID type (unrestricted: the data folder grants its SID),
#   its only privilege (Global\ names), and its recovery: restart after
#   60 s, three times, the count reset after a day (FailureActions: reset
#   period, no reboot message, no command, three actions, then each action's
#   type and delay), also when it stops with an error of its own
#   (FailureActionsOnNonCrashFailures). The service manager stores them as
#   these values of the service's key; Windows Installer writes them with the
#   service's component and removes them with it.
function(tq_msi_query query)
  execute_process(COMMAND ${MSIBUILD} "${OUT}" -q "${query}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed on ${query}:\n${out}${err}")
  endif()
endfunction()
foreach(action RollbackProductTree EndRunRolledBack)
  tq_msi_query("UPDATE `CustomAction` SET `Type` = 3329 WHERE `Action` = '${action}'")
endforeach()
foreach(action RemoveProductTree EndRunCommitted)
  tq_msi_query("UPDATE `CustomAction` SET `Type` = 3585 WHERE `Action` = '${action}'")
endforeach()
tq_msi_query("UPDATE `Property` SET `Value` = 'INSTALLDIR;KEEPDATA;STACKACCOUNTS;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE `Property` = 'SecureCustomProperties'")
tq_msi_query("UPDATE `Feature` SET `Attributes` = 16 WHERE `Feature` = 'Runtime'")
# (Attributes is part of the Upgrade table's key: the row is made anew.)
tq_msi_query("DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
tq_msi_query("INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${UPGRADE_CODE}}', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')")
set(service_key "SYSTEM\\CurrentControlSet\\Services\\TqzepStack")
foreach(row
    "ServiceSidType|ServiceSidType|#1"
    "ServicePrivileges|RequiredPrivileges|[~]SeCreateGlobalPrivilege[~]"
    "ServiceFailureActions|FailureActions|#x80510100000000000000000003000000140000000100000060EA00000100000060EA00000100000060EA0000"
    "ServiceFailureActionsFlag|FailureActionsOnNonCrashFailures|#1")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 id)
  list(GET fields 1 name)
  list(GET fields 2 value)
  tq_msi_query("INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) VALUES ('${id}', 2, '${service_key}', '${name}', '${value}', 'SimulatorServiceProgram')")
endforeach()
# The standard actions of the Registry table, where Windows Installer's own
# sequence has them (wixl schedules them only for a package that has
# registry values in its description).
tq_msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveRegistryValues', 2600)")
tq_msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteRegistryValues', 5000)")
foreach(file IN LISTS versioned)
  tq_msi_query("UPDATE `File` SET `Version` = '${VERSION}.0' WHERE `File` = '${file}'")
endforeach()
# Last: any change to the package after it would break its signature.
tq_sign_files("${OUT}")
message(STATUS "made ${OUT}")
