# Reads the package's tables with msiinfo and checks what a fault in the
# package's making would change: the custom actions' types and where they
# run, the service, the feature left off, the upgrade and the versions.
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

# 1 a DLL, 2048 no impersonation, 1024 deferred, 256 rollback; 51 sets a property.
expect_row(CustomAction "DetectProductTree\t2049\tProductActions\tDetectProductTree\t")
expect_row(CustomAction "InstallProductTree\t3073\tProductActions\tInstallProductTree\t")
expect_row(CustomAction "RollbackProductTree\t3329\tProductActions\tRollbackProductTree\t")
expect_row(CustomAction "RemoveProductTree\t3073\tProductActions\tRemoveProductTree\t")
expect_row(CustomAction "SetInstallProductTree\t2099\tInstallProductTree\t[INSTALLDIR]|[STACKACCOUNTS]\t")
expect_row(CustomAction "SetRollbackProductTree\t2099\tRollbackProductTree\t[TQ_PRODUCT_TREE_FOUND]|[TQ_EVENT_SOURCE_FOUND]\t")
expect_row(CustomAction "SetRemoveProductTree\t2099\tRemoveProductTree\t[KEEPDATA]|[UpgradeCode]|[ProductCode]\t")

# The deferred actions between InstallInitialize (1500) and InstallFinalize
# (6600): the tree after the files, its rollback scheduled before it, its
# removal before the files go and never for the upgrade's removal of the
# older version, which runs once this version is installed.
expect_row(InstallExecuteSequence "DetectProductTree\tNOT REMOVE~=\"ALL\"\t1410")
expect_row(InstallExecuteSequence "RemoveExistingProducts\t\t6610")
expect_row(InstallExecuteSequence "InstallInitialize\t\t1500")
expect_row(InstallExecuteSequence "SetRemoveProductTree\tREMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE\t3480")
expect_row(InstallExecuteSequence "RemoveProductTree\tREMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE\t3490")
expect_row(InstallExecuteSequence "RemoveFiles\t\t3500")
expect_row(InstallExecuteSequence "InstallFiles\t\t4000")
expect_row(InstallExecuteSequence "SetRollbackProductTree\tNOT REMOVE~=\"ALL\"\t4010")
expect_row(InstallExecuteSequence "RollbackProductTree\tNOT REMOVE~=\"ALL\"\t4011")
expect_row(InstallExecuteSequence "SetInstallProductTree\tNOT REMOVE~=\"ALL\"\t4012")
expect_row(InstallExecuteSequence "InstallProductTree\tNOT REMOVE~=\"ALL\"\t4013")
expect_row(InstallExecuteSequence "InstallServices\tVersionNT\t5800")
expect_row(InstallExecuteSequence "StartServices\tVersionNT\t5900")
expect_row(InstallExecuteSequence "InstallFinalize\t\t6600")

# Own process (16), automatic start (2), normal errors (1), as LocalSystem;
# started at install (1), stopped at install and uninstall (2, 32), removed
# at uninstall (128).
expect_row(ServiceInstall "SimulatorServiceInstall\tTqzepStack\tLumo/IP stack simulator (tqzep-stack)\t16\t2\t1\t\t\tLocalSystem\t\t--service\tSimulatorServiceProgram\tStands in for the Lumo/IP stack: creates the status area and keeps it changing.")
expect_row(ServiceControl "SimulatorServiceControl\tTqzepStack\t163\t\t1\tSimulatorServiceProgram")
expect_row(FeatureComponents "SimulatorService\tSimulatorServiceProgram")
expect_row(Feature "SimulatorService\t\tStack simulator service\t\t2\t100\t\t0")
expect_row(Feature "Library\t\tTQZEPManagerLib\t\t2\t1\t\t16")

expect_row(Property "UpgradeCode\t{06C94DF9-054F-474C-8DF6-4A8DE28E3892}")
expect_row(Property "ProductVersion\t1.0.0")
expect_row(Property "KEEPDATA\t0")
expect_row(Property "STACKACCOUNTS\tLMO_ZEP_MNGIF:rw,LMO_ALL:r")
expect_row(Property "SecureCustomProperties\tKEEPDATA;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED")
# Older versions are found to be removed; a newer one refuses this package.
expect_row(Upgrade "{06C94DF9-054F-474C-8DF6-4A8DE28E3892}\t\t1.0.0\t\t1\t\tWIX_UPGRADE_DETECTED")
expect_row(Upgrade "{06C94DF9-054F-474C-8DF6-4A8DE28E3892}\t1.0.0\t\t\t2\t\tWIX_DOWNGRADE_DETECTED")

# The programs and the DLL carry their version; the other files none.
table(File files)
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
if(NOT versioned_count EQUAL 4) # tqzep-stack.exe twice: the service's own entry
  set(failures "${failures}\n  File: ${versioned_count} versioned files, not 4")
endif()

if(failures)
  message(FATAL_ERROR "the package's tables differ:${failures}")
endif()
message(STATUS "the package's tables are as expected")
