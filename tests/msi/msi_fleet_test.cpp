// The package as deployment tools run it on a fleet: re-run, repaired,
// rebuilt and upgraded without the properties it was installed with;
// removed without taking what it did not make; features that bring what
// they need; accounts refused before anything is installed; the service's
// account, privilege and recovery; the tools working after a clean install.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "msi_support.h"
#include "support/child_process.h"
#include "support/sandbox.h"

using namespace tqtest;
using namespace tqmsi;

namespace {

// An install folder of its own, one level below the drive, so that the
// uninstall leaves no folder msiexec made above it.
constexpr wchar_t kOwnFolder[] = L"C:\\TqFleet";
const std::wstring kTqzepctl = std::wstring(kInstallFolder) + L"\\bin\\tqzepctl.exe";

class Fleet : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(package().empty()) << "TQ_MSI_PACKAGE is not set";
        createFolders(environment(L"TQ_MSI_LOGS"));
        removeProduct();
        deleteTree(kOwnFolder);
    }
    void TearDown() override {
        removeProduct();
        deleteTree(kOwnFolder);
    }

    static void expectNothingOfTheProduct() {
        for (const wchar_t* place : {kInstallFolder, kOwnFolder, kProductTree, kProgramTree})
            EXPECT_FALSE(fileExists(place)) << narrow(place) << " is left";
        EXPECT_FALSE(registryKeyExists(kProductKey)) << "the product's key is left";
        EXPECT_FALSE(eventSource().present) << "the event source is left";
        EXPECT_TRUE(installedVersions().empty()) << "the product is still registered";
        EXPECT_EQ(serviceState(), 0u) << "the service is left";
    }
};

std::wstring uninstallKey(const std::wstring& productCode) {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode;
}

// Installed once with STACKACCOUNTS="" and an install folder of its own;
// every later run is given nothing and keeps both.
TEST_F(Fleet, EveryLaterRunTakesTheSettingsTheInstallationWasGiven) {
    // STACKACCOUNTS="" goes last: Wine's msiexec takes the next property
    // for the value of an empty one.
    ASSERT_EQ(
        msiexec(L"/i \"" + package() + L"\" INSTALLDIR=\"" + kOwnFolder + L"\" STACKACCOUNTS=\"\"",
                L"install"),
        0u);
    EXPECT_EQ(registryValue(kProductKey, L"InstallDir").text(), L"C:\\TqFleet\\");
    const RegistryValue accounts = registryValue(kProductKey, L"StackAccounts");
    EXPECT_TRUE(accounts.present);
    EXPECT_EQ(accounts.text(), L"");

    const struct {
        const char* what;
        std::wstring args;
        const wchar_t* log;
    } runs[] = {
        {"the same command again", L"/i \"" + package() + L"\"", L"again"},
        {"a repair", L"/i \"" + package() + L"\" REINSTALL=ALL REINSTALLMODE=vomus", L"repair"},
        {"another build of the same version", L"/i \"" + rebuiltPackage() + L"\"", L"rebuilt"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        ASSERT_EQ(msiexec(run.args, run.log), 0u);
        const std::string log = msiexecLog(run.log);
        EXPECT_TRUE(contains(log, "TQZEPManagerLib: STACKACCOUNTS=\"\", as the installation was "
                                  "given"))
            << run.what;
        EXPECT_TRUE(contains(log, "TQZEPManagerLib: INSTALLDIR C:\\TqFleet\\, as the "
                                  "installation was given"));
        EXPECT_TRUE(fileExists(L"C:\\TqFleet\\bin\\TQZEPManagerLib.dll"));
        EXPECT_FALSE(fileExists(kInstallFolder)) << "installed beside the old tree";
        EXPECT_EQ(installedVersions(), std::vector<std::wstring>{L"1.0.0"});
        EXPECT_EQ(registryValue(kProductKey, L"StackAccounts").text(), L"");
    }
    // The second build replaced the first: one entry, its own product code.
    const std::wstring rebuilt = productCodeOf(rebuiltPackage());
    ASSERT_FALSE(rebuilt.empty());
    EXPECT_NE(rebuilt, productCodeOf(package()));
    EXPECT_EQ(installedProductCodes(), std::vector<std::wstring>{rebuilt});

    // Add/Remove Programs: where it is, where its manual is, what it is.
    EXPECT_EQ(registryValue(uninstallKey(rebuilt).c_str(), L"InstallLocation").text(),
              L"C:\\TqFleet\\");
    EXPECT_EQ(registryValue(uninstallKey(rebuilt).c_str(), L"HelpLink").text(),
              L"C:\\TqFleet\\share\\doc\\TQZEPManagerLib\\docs\\installer.md");
    EXPECT_EQ(registryValue(uninstallKey(rebuilt).c_str(), L"Comments").text(),
              L"Reads the Lumo/IP software stack's live status: the DLL, the tqzepctl tool and, "
              L"as a feature, the stack simulator service.");

    ASSERT_EQ(msiexec(L"/x " + rebuilt, L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

// The older version with the service in a folder of its own; the upgrade,
// given nothing, keeps the folder, the accounts and the service.
TEST_F(Fleet, AnUpgradeWithoutPropertiesKeepsTheFolderAccountsAndFeaturesOfTheOlderVersion) {
    ASSERT_EQ(msiexec(L"/i \"" + olderPackage() + L"\" ADDLOCAL=SimulatorService INSTALLDIR=\"" +
                          kOwnFolder + L"\" STACKACCOUNTS=\"\"",
                      L"install-older"),
              0u);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    EXPECT_EQ(readText(kRevisionFile).substr(0, 9), "R0.09.00T");
    writeFileText(kConfigFile, "[LumoIP]\r\nDom=7\r\nStn=9\r\n");

    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\"", L"upgrade"), 0u);
    EXPECT_EQ(installedVersions(), std::vector<std::wstring>{L"1.0.0"});
    for (const wchar_t* file :
         {L"C:\\TqFleet\\bin\\TQZEPManagerLib.dll", L"C:\\TqFleet\\bin\\tqzep-stack.exe"})
        EXPECT_TRUE(fileExists(file)) << narrow(file);
    EXPECT_FALSE(fileExists(kInstallFolder)) << "installed beside the old tree";
    EXPECT_TRUE(waitForServiceState(SERVICE_RUNNING)) << "the service went with the older version";
    EXPECT_EQ(registryValue(kServiceKey, L"ObjectName").text(), L"NT SERVICE\\TqzepStack");
    EXPECT_EQ(readText(kRevisionFile).substr(0, 9), "R1.00.00T") << "the revision is the new one";
    EXPECT_EQ(readText(kConfigFile), "[LumoIP]\r\nDom=7\r\nStn=9\r\n");
    EXPECT_TRUE(eventSource().present);

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

// A tree another installer of the stack made (here tqzep-stack
// --install-files) is the package's to use, not to remove.
TEST_F(Fleet, ATreeMadeBeforeTheInstallSurvivesTheUninstallByteForByte) {
    const ToolRun made = runProgram(stage() + L"\\bin\\tqzep-stack.exe", L"--install-files");
    ASSERT_EQ(made.status, 0) << made.output;
    writeFileBytes(std::wstring(kStack) + L"\\Core\\Data\\zep_status.bin",
                   std::vector<uint8_t>(1672, 0x5A));
    writeFileText(std::wstring(kStack) + L"\\Common\\Config\\tqlumolog.cfg",
                  "[Config]\r\nlog_level=3\r\n");
    const auto profileTree = treeBelow(kProductTree);
    const auto programTree = treeBelow(kProgramTree);
    ASSERT_TRUE(profileTree.count(L"\\IA\\Quilon\\Platform\\LumoIPSoftStack\\LumoIPMng\\Config\\"
                                  L"TqzepCore.cfg"));
    ASSERT_EQ(programTree.size(), 7u) << "six folders below it and the revision file";

    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"install"), 0u);
    EXPECT_EQ(treeBelow(kProgramTree), programTree) << "the revision it found is not replaced";
    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    EXPECT_EQ(treeBelow(kProductTree), profileTree);
    EXPECT_EQ(treeBelow(kProgramTree), programTree);
    EXPECT_FALSE(fileExists(kInstallFolder));
    EXPECT_FALSE(registryKeyExists(kProductKey));
}

TEST_F(Fleet, AnyFeatureBringsTheRuntime) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" ADDLOCAL=SimulatorService STACKACCOUNTS=\"\"",
                      L"install"),
              0u);
    for (const wchar_t* file :
         {L"\\bin\\TQZEPManagerLib.dll", L"\\bin\\tqzepctl.exe", L"\\bin\\tqzep-stack.exe"})
        EXPECT_TRUE(fileExists(kInstallFolder + std::wstring(file))) << narrow(file);
    EXPECT_FALSE(fileExists(std::wstring(kInstallFolder) + L"\\include"))
        << "the SDK was not asked for";
    EXPECT_FALSE(fileExists(std::wstring(kInstallFolder) + L"\\bin\\TQZEPManagerLib.dll.debug"));
    const EventSource source = eventSource();
    EXPECT_TRUE(source.present);
    EXPECT_TRUE(fileExists(source.messageFile)) << narrow(source.messageFile);
    EXPECT_TRUE(waitForServiceState(SERVICE_RUNNING));
    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

// An account that does not exist is found before any file is copied, and
// named with the property in both logs.
TEST_F(Fleet, AMissingAccountIsRefusedBeforeAnythingIsInstalled) {
    const struct {
        const char* what;
        const wchar_t* properties;
        const char* account;
    } cases[] = {
        {"the default accounts, the stack's groups", L"", "LMO_ZEP_MNGIF"},
        {"an account given", L" STACKACCOUNTS=\"Users:r,NoSuchGroup:rw\"", "NoSuchGroup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(msiexec(L"/i \"" + package() + L"\"" + c.properties, L"refused"), 1603u);
        const std::string named =
            std::string("STACKACCOUNTS names the account ") + c.account + " (";
        const std::string log = msiexecLog(L"refused");
        EXPECT_TRUE(contains(log, "TQZEPManagerLib: " + named)) << named;
        EXPECT_FALSE(contains(log, "Action start") && contains(log, ": InstallFiles."))
            << "files were being copied";
        const std::string installerLog = readText(kInstallerLog);
        EXPECT_TRUE(contains(installerLog, "[ERROR], Package, L:")) << installerLog;
        EXPECT_TRUE(contains(installerLog, named)) << installerLog;
        EXPECT_TRUE(contains(installerLog, ": failed before anything was installed.\r\n"));
        for (const wchar_t* place : {kInstallFolder, kProductTree, kProgramTree})
            EXPECT_FALSE(fileExists(place)) << narrow(place);
        EXPECT_TRUE(installedVersions().empty());
        EXPECT_FALSE(registryKeyExists(kProductKey));
        DeleteFileW(kInstallerLog);
    }
}

// A name without a domain is remembered as this computer's account, so
// that no domain account of the same name can be taken for it later; a
// built-in account stays as it is (found by its well-known SID).
TEST_F(Fleet, AccountsAreRememberedWithTheComputersName) {
    wchar_t user[256] = L"";
    DWORD userChars = 256;
    ASSERT_TRUE(GetUserNameW(user, &userChars));
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = L"";
    DWORD computerChars = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameExW(ComputerNameNetBIOS, computer, &computerChars));
    const std::wstring qualified = L"Users:r," + std::wstring(computer) + L"\\" + user + L":rw";

    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"Users:r," + user + L":rw\"",
                      L"install"),
              0u);
    EXPECT_EQ(registryValue(kProductKey, L"StackAccounts").text(), qualified);
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" REINSTALL=ALL REINSTALLMODE=vomus", L"repair"),
              0u);
    EXPECT_EQ(registryValue(kProductKey, L"StackAccounts").text(), qualified);
    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

// The service as the package declares it, read where the service manager
// keeps it: Wine's runs it under the virtual account but enforces neither
// the privileges nor the recovery actions.
TEST_F(Fleet, TheServiceRunsAsItsVirtualAccountWithOnePrivilegeAndRestartsOnFailure) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" ADDLOCAL=SimulatorService STACKACCOUNTS=\"\"",
                      L"install"),
              0u);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    EXPECT_EQ(registryValue(kServiceKey, L"ObjectName").text(), L"NT SERVICE\\TqzepStack");
    EXPECT_EQ(registryValue(kServiceKey, L"ServiceSidType").number(), 1u) << "unrestricted";
    const RegistryValue privileges = registryValue(kServiceKey, L"RequiredPrivileges");
    EXPECT_EQ(privileges.type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(privileges.parts(), std::vector<std::wstring>{L"SeCreateGlobalPrivilege"});
    // Reset after a day; no reboot message, no command; three restarts after 60 s.
    const RegistryValue actions = registryValue(kServiceKey, L"FailureActions");
    EXPECT_EQ(actions.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(
        actions.bytes,
        (std::vector<uint8_t>{0x80, 0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x03, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x01, 0x00,
                              0x00, 0x00, 0x60, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x60,
                              0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x60, 0xEA, 0x00, 0x00}));
    EXPECT_EQ(registryValue(kServiceKey, L"FailureActionsOnNonCrashFailures").number(), 1u);
    // (The data folder's grant to the service's SID is the install step's,
    // seen in its tests: Wine keeps no DACL on a folder to read back here.)

    // A start that fails stops with the simulator's exit status as the
    // service's own code (2: a usage error, the ready event missing).
    ASSERT_EQ(sc(L"stop TqzepStack"), 0);
    ASSERT_TRUE(waitForServiceState(SERVICE_STOPPED));
    ASSERT_TRUE(
        setServiceCommandLine(L"\"C:\\Program Files\\TQZEPManagerLib\\bin\\tqzep-stack.exe\""
                              L" --service --ready-event Local\\gone"))
        << GetLastError();
    sc(L"start TqzepStack");
    ASSERT_TRUE(waitForServiceState(SERVICE_STOPPED));
    const SERVICE_STATUS failed = serviceStatus();
    EXPECT_EQ(failed.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(failed.dwServiceSpecificExitCode, 2u);

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    EXPECT_FALSE(registryKeyExists(kServiceKey));
    expectNothingOfTheProduct();
}

// The install step writes the revision and the default configuration where
// the library reads them; the uninstall removes them with the rest, each
// file named in the installer log, and the log frames each run.
TEST_F(Fleet, AfterACleanInstallTheToolsWorkAndTheLogFramesEachRun) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"install"), 0u);
    ToolRun run = runProgram(kTqzepctl, L"revision");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.substr(0, 9), "R1.00.00\r") << run.output;
    run = runProgram(kTqzepctl, L"config get");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Dom=1")) << run.output;
    EXPECT_TRUE(contains(run.output, "Stn=1")) << run.output;
    EXPECT_EQ(runProgram(kTqzepctl, L"config set 7 8").status, 0);

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
    const std::string log = readText(kInstallerLog);
    const std::string code = narrow(productCodeOf(package()));
    for (const char* operation : {"install", "uninstall"}) {
        const std::string run =
            "TQZEPManagerLib 1.0.0, product code " + code + ", " + operation + ", user ";
        EXPECT_TRUE(contains(log, ", Package run begins: " + run)) << run;
        const size_t end = log.find(", Package run ends: " + run);
        ASSERT_NE(end, std::string::npos) << run;
        EXPECT_NE(log.find(": succeeded.\r\n", end), std::string::npos) << run;
    }
    EXPECT_TRUE(contains(log, ", File [C:\\Program Files\\Tessaly\\IA\\Quilon\\platform\\"
                              "LumoIPSoftStack\\Common\\Install\\Revision.txt] removed.\r\n"));
    EXPECT_TRUE(contains(log, ", File [C:\\ProgramData\\Tessaly\\IA\\Quilon\\platform\\"
                              "LumoIPSoftStack\\LumoIPMng\\Config\\TqzepCore.cfg] removed.\r\n"))
        << log;
}

// A stack someone started by hand holds the status area: the uninstall
// says so and leaves the tree whole.
TEST_F(Fleet, AnUninstallWhileAStackRunsLeavesTheTreeWhole) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"install"), 0u);
    const NamedEvent ready(uniqueObjectName(L"msi-stack-ready"));
    ChildProcess stack(stage() + L"\\bin\\tqzep-stack.exe",
                       L"--interval 50 --ready-event " + ready.name());
    ASSERT_TRUE(stack.waitFor(ready));
    const auto tree = filesBelow(kProductTree);

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    const std::string text = "uninstall: a stack started by hand still runs and holds the status "
                             "area: the product's folders and files stay whole";
    EXPECT_TRUE(contains(msiexecLog(L"uninstall"), "TQZEPManagerLib: " + text));
    EXPECT_TRUE(contains(readText(kInstallerLog), text));
    EXPECT_EQ(filesBelow(kProductTree), tree);
    EXPECT_TRUE(installedVersions().empty());

    EXPECT_EQ(runProgram(stage() + L"\\bin\\tqzep-stack.exe", L"--stop").status, 0);
    EXPECT_EQ(stack.wait(), 0);
}

} // namespace
