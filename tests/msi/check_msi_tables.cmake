# Reads the package's tables with msiinfo and checks what a fault in the
# package's making would change: the custom actions' types and where they
# run, the service, the features, the upgrade and the versions.
# Usage: cmake -DMSIINFO=<msiinfo> -DPACKAGE=<file.msi> -P check_msi_tables.cmake

function(table name out)
  execute_process(COMMAND ${MSIINFO} export "${PACKAGE}" ${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE rows ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msiinfo cannot read ${name}: ${err}")
  endif()
  string(REPLACE "\r\n" "\n" rows "${rows}")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

set(failures "")
# Each expected row, tab-separated as msiinfo writes it.
function(expect_row table_name row)
  table(${table_name} rows)
  string(FIND "${rows}" "\n${row}\n" at)
  if(at EQUAL -1)
    set(failures "${failures}\n  ${table_name}: no row '${row}'" PARENT_SCOPE)
  endif()
endfunction()

# 1 a DLL, 2048 no impersonation, 1024 deferred, 256 rollback, 512 commit;
# 51 sets a property.
expect_row(CustomAction "ResolveSettings\t2049\tProductActions\tResolveSettings\t")
expect_row(CustomAction "BeginRun\t2049\tProductActions\tBeginRun\t")
expect_row(CustomAction "CheckStackAccounts\t2049\tProductActions\tCheckStackAccounts\t")
expect_row(CustomAction "InstallProductTree\t3073\tProductActions\tInstallProductTree\t")
expect_row(CustomAction "RollbackProductTree\t3329\tProductActions\tRollbackProductTree\t")
expect_row(CustomAction "RemoveProductTree\t3585\tProductActions\tRemoveProductTree\t")
expect_row(CustomAction "EndRunRolledBack\t3329\tProductActions\tEndRunRolledBack\t")
expect_row(CustomAction "EndRunCommitted\t3585\tProductActions\tEndRunCommitted\t")
expect_row(CustomAction "SetInstallProductTree\t2099\tInstallProductTree\t[INSTALLDIR]|[STACKACCOUNTS]|[ProductVersion]\t")
expect_row(CustomAction "SetRollbackProductTree\t2099\tRollbackProductTree\t[TQ_PREVIOUS_STATE]|[TQ_EVENT_SOURCE_FOUND]\t")
expect_row(CustomAction "SetRemoveProductTree\t2099\tRemoveProductTree\t[KEEPDATA]|[UpgradeCode]|[ProductCode]\t")
expect_row(CustomAction "SetEndRunRolledBack\t2099\tEndRunRolledBack\t[TQ_RUN]\t")
expect_row(CustomAction "SetEndRunCommitted\t2099\tEndRunCommitted\t[TQ_RUN]\t")
expect_row(CustomAction "SetInstallLocation\t2099\tARPINSTALLLOCATION\t[INSTALLDIR]\t")
expect_row(CustomAction "SetHelpLink\t2099\tARPHELPLINK\t[INSTALLDIR]share\\doc\\TQZEPManagerLib\\docs\\installer.md\t")

# The remembered settings before costing (both sequences), the accounts
# checked before InstallInitialize (1500), the deferred actions between it
# and InstallFinalize (6600): the run's end on rollback first, the tree
# after the files with its rollback scheduled before it, its removal a
# commit action that never runs for the upgrade's removal of the older
# version, which runs once this version is installed.
expect_row(InstallUISequence "ResolveSettings\t\t610")
expect_row(InstallExecuteSequence "ResolveSettings\t\t610")
expect_row(InstallExecuteSequence "CostInitialize\t\t800")
expect_row(InstallExecuteSequence "SetInstallLocation\t\t1001")
expect_row(InstallExecuteSequence "SetHelpLink\t\t1002")
expect_row(InstallExecuteSequence "BeginRun\t\t1405")
expect_row(InstallExecuteSequence "CheckStackAccounts\tNOT REMOVE~=\"ALL\"\t1420")
expect_row(InstallExecuteSequence "InstallInitialize\t\t1500")
expect_row(InstallExecuteSequence "SetEndRunRolledBack\t\t1501")
expect_row(InstallExecuteSequence "EndRunRolledBack\t\t1502")
expect_row(InstallExecuteSequence "RemoveRegistryValues\t\t2600")
expect_row(InstallExecuteSequence "SetRemoveProductTree\tREMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE\t3480")
expect_row(InstallExecuteSequence "RemoveProductTree\tREMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE\t3490")
expect_row(InstallExecuteSequence "RemoveFiles\t\t3500")
expect_row(InstallExecuteSequence "InstallFiles\t\t4000")
expect_row(InstallExecuteSequence "SetRollbackProductTree\tNOT REMOVE~=\"ALL\"\t4010")
expect_row(InstallExecuteSequence "RollbackProductTree\tNOT REMOVE~=\"ALL\"\t4011")
expect_row(InstallExecuteSequence "SetInstallProductTree\tNOT REMOVE~=\"ALL\"\t4012")
expect_row(InstallExecuteSequence "InstallProductTree\tNOT REMOVE~=\"ALL\"\t4013")
expect_row(InstallExecuteSequence "WriteRegistryValues\t\t5000")
expect_row(InstallExecuteSequence "InstallServices\tVersionNT\t5800")
expect_row(InstallExecuteSequence "StartServices\tVersionNT\t5900")
expect_row(InstallExecuteSequence "SetEndRunCommitted\t\t6590")
expect_row(InstallExecuteSequence "EndRunCommitted\t\t6591")
expect_row(InstallExecuteSequence "InstallFinalize\t\t6600")
expect_row(InstallExecuteSequence "RemoveExistingProducts\t\t6610")

# Own process (16), automatic start (2), normal errors (1), as its virtual
# account; started at install (1), stopped at install and uninstall (2,
# 32), removed at uninstall (128). Its SID type, privilege and recovery are
# values of its key, written with its component (2: HKLM).
expect_row(ServiceInstall "SimulatorServiceInstall\tTqzepStack\tLumo/IP stack simulator (tqzep-stack)\t16\t2\t1\t\t\tNT SERVICE\\TqzepStack\t\t--service\tSimulatorServiceProgram\tStands in for the Lumo/IP stack: creates the status area and keeps it changing.")
expect_row(ServiceControl "SimulatorServiceControl\tTqzepStack\t163\t\t1\tSimulatorServiceProgram")
foreach(row
    "ServiceSidType\t2\tSYSTEM\\CurrentControlSet\\Services\\TqzepStack\tServiceSidType\t#1"
    "ServicePrivileges\t2\tSYSTEM\\CurrentControlSet\\Services\\TqzepStack\tRequiredPrivileges\t[~]SeCreateGlobalPrivilege[~]"
    "ServiceFailureActions\t2\tSYSTEM\\CurrentControlSet\\Services\\TqzepStack\tFailureActions\t#x80510100000000000000000003000000140000000100000060EA00000100000060EA00000100000060EA0000"
    "ServiceFailureActionsFlag\t2\tSYSTEM\\CurrentControlSet\\Services\\TqzepStack\tFailureActionsOnNonCrashFailures\t#1")
  expect_row(Registry "${row}\tSimulatorServiceProgram")
endforeach()

# The runtime cannot be left out (16); the service (off by default, level
# 100), the debug information and the SDK are its children.
expect_row(Feature "Runtime\t\tTQZEPManagerLib runtime\t\t2\t1\t\t16")
expect_row(Feature "SimulatorService\tRuntime\tStack simulator service\t\t4\t100\t\t0")
expect_row(Feature "DebugSymbols\tRuntime\tDebug information (.debug files)\t\t6\t1\t\t0")
expect_row(Feature "SDK\tRuntime\tSDK: header, import libraries, CMake package\t\t8\t1\t\t0")
expect_row(FeatureComponents "SimulatorService\tSimulatorServiceProgram")
# Each file in one component, each component in one feature.
table(File files)
table(FeatureComponents features)
foreach(name TQZEPManagerLib.dll tqzepctl.exe tqzep-stack.exe TQZEPManagerLib.dll.debug TQZEPManagerLib.h TQZEPManagerLib.lib)
  string(REGEX MATCHALL "\n[^\t\n]+\t([^\t\n]+)\t${name}\t" rows "${files}")
  list(LENGTH rows count)
  if(NOT count EQUAL 1)
    set(failures "${failures}\n  File: ${name} in ${count} components, not 1")
  endif()
endforeach()
foreach(pair "TQZEPManagerLib.dll|Runtime" "tqzepctl.exe|Runtime" "TQZEPManagerLib.dll.debug|DebugSymbols"
             "TQZEPManagerLib.h|SDK" "TQZEPManagerLib.lib|SDK")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 feature)
  string(REGEX MATCH "\n[^\t\n]+\t([^\t\n]+)\t${name}\t" row "${files}")
  set(component "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "\n[^\t\n]+\t${component}\n" owners "${features}")
  list(LENGTH owners owner_count)
  string(FIND "${features}" "\n${feature}\t${component}\n" at)
  if(at EQUAL -1 OR NOT owner_count EQUAL 1)
    set(failures "${failures}\n  FeatureComponents: ${name} (${component}) not in ${feature} alone")
  endif()
endforeach()

expect_row(Property "UpgradeCode\t{06C94DF9-054F-474C-8DF6-4A8DE28E3892}")
expect_row(Property "ProductVersion\t1.0.0")
expect_row(Property "KEEPDATA\t0")
expect_row(Property "STACKACCOUNTS\tLMO_ZEP_MNGIF:rw,LMO_ALL:r")
expect_row(Property "TQ_DEFAULT_STACKACCOUNTS\tLMO_ZEP_MNGIF:rw,LMO_ALL:r")
expect_row(Property "SecureCustomProperties\tINSTALLDIR;KEEPDATA;STACKACCOUNTS;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED")
expect_row(Property "ARPCOMMENTS\tReads the Lumo/IP software stack's live status: the DLL, the tqzepctl tool and, as a feature, the stack simulator service.")
# Older versions and other builds of this one are found to be removed (1
# migrate features, 512 the maximum included); a newer one refuses this
# package.
expect_row(Upgrade "{06C94DF9-054F-474C-8DF6-4A8DE28E3892}\t\t1.0.0\t\t513\t\tWIX_UPGRADE_DETECTED")
expect_row(Upgrade "{06C94DF9-054F-474C-8DF6-4A8DE28E3892}\t1.0.0\t\t\t2\t\tWIX_DOWNGRADE_DETECTED")

# The programs and the DLL carry their version; the other files none.
foreach(name TQZEPManagerLib.dll tqzepctl.exe tqzep-stack.exe)
  string(REGEX MATCHALL "\n[^\t\n]+\t[^\t\n]+\t${name}\t[0-9]+\t[^\t\n]*\t" rows "${files}")
  list(LENGTH rows count)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "\t1\\.0\\.0\\.0\t$")
      set(failures "${failures}\n  File: ${name} without version 1.0.0.0: ${row}")
    endif()
  endforeach()
  if(count EQUAL 0)
    set(failures "${failures}\n  File: no ${name}")
  endif()
endforeach()
string(REGEX MATCHALL "\t[0-9]+\t1\\.0\\.0\\.0\t" versioned "${files}")
list(LENGTH versioned versioned_count)
if(NOT versioned_count EQUAL 3)
  set(failures "${failures}\n  File: ${versioned_count} versioned files, not 3")
endif()

if(failures)
  message(FATAL_ERROR "the package's tables differ:${failures}")
endif()
message(STATUS "the package's tables are as expected")
