// The installer package as an administrator uses it: msiexec /i, /x and an
// upgrade in a Wine prefix of its own (see CMakeLists.txt), run from this
// process as a real msiexec process each time, with its exit status, its log
// (/l*v), the files it leaves and the service it registers read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "msi_support.h"
#include "support/area_file.h"
#include "support/peer_lock.h"
#include "support/sandbox.h"

using namespace tqtest;
using namespace tqmsi;

namespace {

class Package : public ::testing::Test {
  protected:
    // Each case starts from a machine without the product, and leaves one.
    void SetUp() override {
        ASSERT_FALSE(package().empty()) << "TQ_MSI_PACKAGE is not set";
        createFolders(environment(L"TQ_MSI_LOGS"));
        removeProduct();
    }
    void TearDown() override { removeProduct(); }

    // The machine as it was before the product: no file, folder, key or
    // registration of it left.
    static void expectNothingOfTheProduct() {
        EXPECT_FALSE(fileExists(kInstallFolder)) << "the install folder is left";
        EXPECT_FALSE(fileExists(kProductTree)) << "the ProgramData tree is left";
        EXPECT_FALSE(fileExists(kProgramTree)) << "the revision file's tree is left";
        EXPECT_FALSE(registryKeyExists(kProductKey)) << "the product's key is left";
        EXPECT_FALSE(eventSource().present) << "the event source is left";
        EXPECT_TRUE(installedVersions().empty()) << "the product is still registered";
        EXPECT_EQ(serviceState(), 0u) << "the service is left";
    }
};

// The default installation on a machine without the stack's groups, as
// STACKACCOUNTS="" asks for; then its uninstall.
TEST_F(Package, InstallsTheReleaseTreeAndTheProductFoldersAndUninstallsThemAll) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"install"), 0u);

    // Everything but the simulator, whose feature is off by default.
    std::vector<std::wstring> shipped = filesBelow(stage());
    ASSERT_EQ(shipped.size(), 23u);
    shipped.erase(std::find(shipped.begin(), shipped.end(), L"\\bin\\tqzep-stack.exe"));
    EXPECT_EQ(filesBelow(kInstallFolder), shipped);
    for (const std::wstring& file : shipped)
        EXPECT_EQ(readFileBytes(kInstallFolder + file), readFileBytes(stage() + file))
            << narrow(file);
    EXPECT_EQ(installedVersions(), std::vector<std::wstring>{L"1.0.0"});

    for (const wchar_t* folder : {L"\\Core\\Data", L"\\LumoIPMng\\Config", L"\\Common\\Config",
                                  L"\\Common\\Log\\TQZEPManager", L"\\Common\\TQLUMOLogger"})
        EXPECT_TRUE(isFolder(kStack + std::wstring(folder))) << narrow(folder);
    const EventSource source = eventSource();
    EXPECT_TRUE(source.present);
    EXPECT_EQ(source.messageFile, L"C:\\Program Files\\TQZEPManagerLib\\bin\\TQZEPManagerLib.dll");
    EXPECT_EQ(source.types, 7u);
    EXPECT_EQ(serviceState(), 0u) << "the simulator service is a feature off by default";
    // An older package refuses to go over this version. (Not tried after an
    // upgrade: Wine's msiexec then no longer finds the newer version.)
    EXPECT_EQ(msiexec(L"/i \"" + olderPackage() + L"\" STACKACCOUNTS=\"\"", L"downgrade"), 1603u);
    EXPECT_EQ(installedVersions(), std::vector<std::wstring>{L"1.0.0"});

    const std::string installerLog = readText(kInstallerLog);
    EXPECT_TRUE(contains(installerLog, "[_INFO], ProductTree, L:"));
    EXPECT_TRUE(contains(installerLog,
                         ", Folder [C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack"
                         "\\Core\\Data] made.\r\n"))
        << installerLog;
    EXPECT_TRUE(contains(msiexecLog(L"install"),
                         "TQZEPManagerLib: the product's folders were made or repaired below "
                         "C:\\ProgramData"));

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
    EXPECT_TRUE(
        contains(readText(kInstallerLog), ", Folder [C:\\ProgramData\\Tessaly] removed.\r\n"));
    EXPECT_TRUE(contains(msiexecLog(L"uninstall"),
                         "TQZEPManagerLib: uninstall: the product's folders were removed"));
}

TEST_F(Package, KeepDataAtUninstallKeepsTheDataAndConfigurationFolders) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"install"), 0u);
    const std::wstring config = std::wstring(kStack) + L"\\LumoIPMng\\Config\\TqzepCore.cfg";
    const std::wstring area = std::wstring(kStack) + L"\\Core\\Data\\zep_status.bin";
    const std::wstring log = std::wstring(kStack) + L"\\Common\\Log\\TQZEPManager\\a.log";
    writeFileText(config, "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    writeFileBytes(area, std::vector<uint8_t>(1672, 0x5A));
    writeFileText(log, "a line\r\n");

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\" KEEPDATA=1", L"uninstall-keep"), 0u);
    EXPECT_FALSE(fileExists(kInstallFolder));
    EXPECT_EQ(readText(config), "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    EXPECT_EQ(readFileBytes(area), std::vector<uint8_t>(1672, 0x5A));
    EXPECT_FALSE(fileExists(std::wstring(kStack) + L"\\Common\\Log")) << "the log folders stay";
    EXPECT_FALSE(fileExists(log));
    EXPECT_TRUE(contains(msiexecLog(L"uninstall-keep"),
                         "TQZEPManagerLib: uninstall: the product's folders were removed, its "
                         "data and configuration folders kept"));
    EXPECT_FALSE(eventSource().present);

    // A failed install over what was kept leaves it: the stack's groups
    // are missing, which is found before anything is changed.
    EXPECT_EQ(msiexec(L"/i \"" + package() + L"\"", L"failed-install"), 1603u);
    EXPECT_TRUE(contains(msiexecLog(L"failed-install"),
                         "TQZEPManagerLib: STACKACCOUNTS names the account LMO_ZEP_MNGIF ("));
    EXPECT_EQ(readText(config), "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    EXPECT_EQ(readFileBytes(area), std::vector<uint8_t>(1672, 0x5A));
    EXPECT_FALSE(eventSource().present);

    // Installed again over what was kept, and removed without KEEPDATA.
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"reinstall"), 0u);
    EXPECT_EQ(readText(config), "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

TEST_F(Package, AnUpgradeReplacesTheOlderVersionAndKeepsTheConfiguration) {
    ASSERT_EQ(msiexec(L"/i \"" + olderPackage() + L"\" STACKACCOUNTS=\"\"", L"install-older"), 0u);
    ASSERT_EQ(installedVersions(), std::vector<std::wstring>{L"0.9.0"});
    const std::wstring config = std::wstring(kStack) + L"\\LumoIPMng\\Config\\TqzepCore.cfg";
    const std::wstring logSettings = std::wstring(kStack) + L"\\Common\\Config\\tqlumolog.cfg";
    writeFileText(config, "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    writeFileText(logSettings, "[Config]\r\nlog_level=3\r\n");

    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"upgrade"), 0u);
    EXPECT_EQ(installedVersions(), std::vector<std::wstring>{L"1.0.0"});
    EXPECT_EQ(readText(config), "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    EXPECT_EQ(readText(logSettings), "[Config]\r\nlog_level=3\r\n");
    std::vector<std::wstring> shipped = filesBelow(stage());
    shipped.erase(std::find(shipped.begin(), shipped.end(), L"\\bin\\tqzep-stack.exe"));
    EXPECT_EQ(filesBelow(kInstallFolder), shipped);
    EXPECT_TRUE(eventSource().present);

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

// A custom action that fails once files are copied rolls everything back:
// 1603, the reason in msiexec's log and in the installer log, nothing of the
// product left, and what was in the way left as it was.
TEST_F(Package, AFailingInstallStepRollsTheInstallationBack) {
    writeFileText(kProductTree, "someone else's\r\n");
    EXPECT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"failed-install"), 1603u);
    const std::string log = msiexecLog(L"failed-install");
    EXPECT_TRUE(contains(log, "TQZEPManagerLib: the product's folders were not made: "
                              "[C:\\ProgramData\\Tessaly] is a file, not a folder: it is left as "
                              "it is."));
    EXPECT_TRUE(contains(
        log,
        "TQZEPManagerLib: rollback: the install had made no folder or file: nothing to remove"));
    const std::string installerLog = readText(kInstallerLog);
    EXPECT_TRUE(contains(installerLog, "[ERROR], ProductTree, L:"));
    EXPECT_TRUE(contains(installerLog, ": failed; what it had changed was rolled back.\r\n"))
        << installerLog;
    EXPECT_FALSE(fileExists(kInstallFolder));
    EXPECT_FALSE(fileExists(kProgramTree));
    EXPECT_FALSE(registryKeyExists(kProductKey));
    EXPECT_FALSE(eventSource().present);
    EXPECT_TRUE(installedVersions().empty());
    EXPECT_EQ(readText(kProductTree), "someone else's\r\n");
    DeleteFileW(kProductTree);
}

// The SimulatorService feature: tqzep-stack --service, started at install;
// the service manager's stop ends it as --stop does, with its stop reason;
// the uninstall stops and removes it.
TEST_F(Package, TheSimulatorServiceRunsStopsWithItsReasonAndGoesWithTheUninstall) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" ADDLOCAL=ALL STACKACCOUNTS=\"\"", L"install"),
              0u);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    const std::wstring tqzepctl = std::wstring(kInstallFolder) + L"\\bin\\tqzepctl.exe";
    ToolRun status = runProgram(tqzepctl, L"status", kServiceProfile);
    EXPECT_EQ(status.status, 0) << status.output;
    EXPECT_TRUE(contains(status.output, "stack:          running")) << status.output;

    // The stop reason comes from the service's own arguments.
    ASSERT_EQ(sc(L"stop TqzepStack"), 0);
    ASSERT_TRUE(waitForServiceState(SERVICE_STOPPED));
    ASSERT_TRUE(setServiceCommandLine(
        L"\"C:\\Program Files\\TQZEPManagerLib\\bin\\tqzep-stack.exe\" --service --stop-reason 7"))
        << GetLastError();
    ASSERT_EQ(sc(L"start TqzepStack"), 0);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    ASSERT_EQ(sc(L"stop TqzepStack"), 0);
    ASSERT_TRUE(waitForServiceState(SERVICE_STOPPED));
    status = runProgram(tqzepctl, L"read 65", kServiceProfile);
    EXPECT_EQ(status.status, 0) << status.output;
    // The value, then (on standard error, which shares the file here) whose it is.
    EXPECT_EQ(status.output.rfind("7\r\nnote: the stack is stopped; these are the last values it "
                                  "left in ",
                                  0),
              0u)
        << status.output;
    status = runProgram(tqzepctl, L"status", kServiceProfile);
    EXPECT_EQ(status.status, 3) << "stopped, as an init script's status says it\n" << status.output;
    EXPECT_TRUE(contains(status.output, "stack:          stopped")) << status.output;

    // A reader that holds the state record's lock past the stop's tries: the
    // service stops with the simulator's status 3 as its specific exit code.
    ASSERT_EQ(sc(L"start TqzepStack"), 0);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    {
        const std::wstring savedProfile = environment(L"ALLUSERSPROFILE");
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", kServiceProfile);
        PeerLock reader(1, 64);
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", savedProfile.c_str());
        ASSERT_EQ(sc(L"stop TqzepStack"), 0);
        ASSERT_TRUE(waitForServiceState(SERVICE_STOPPED));
        OpenedService opened = openService(SERVICE_QUERY_STATUS);
        SERVICE_STATUS stopped{};
        ASSERT_TRUE(opened.service && QueryServiceStatus(opened.service.get(), &stopped));
        EXPECT_EQ(stopped.dwWin32ExitCode, 1066u) << "ERROR_SERVICE_SPECIFIC_ERROR";
        EXPECT_EQ(stopped.dwServiceSpecificExitCode, 3u) << "the stopped state was not recorded";
        reader.release();
    }
    status = runProgram(tqzepctl, L"status", kServiceProfile);
    EXPECT_EQ(status.status, 1) << status.output;
    EXPECT_TRUE(contains(status.output, "stack:          gone without stopping")) << status.output;

    ASSERT_EQ(sc(L"start TqzepStack"), 0);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
    // It stopped before it went: the function state (record 64) is 0.
    const std::vector<uint8_t> area = readFileBytes(
        std::wstring(kServiceProfile) +
        L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin");
    ASSERT_EQ(area.size(), kAreaBytes);
    EXPECT_EQ(area[recordOffset(64) + 4], 0u);
    EXPECT_EQ(area[recordOffset(64) + 5], 0u);
}

} // namespace
