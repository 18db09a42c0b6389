// The installer package as an administrator uses it: msiexec /i, /x and an
// upgrade in a Wine prefix of its own (see CMakeLists.txt), run from this
// process as a real msiexec process each time, with its exit status, its log
// (/l*v), the files it leaves and the service it registers read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <msi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/area_file.h"
#include "support/child_process.h"
#include "support/peer_lock.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

constexpr wchar_t kInstallFolder[] = L"C:\\Program Files\\TQZEPManagerLib";
constexpr wchar_t kProductTree[] = L"C:\\ProgramData\\Tessaly";
constexpr wchar_t kStack[] = L"C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack";
// Where Wine's services see the all-users profile folder.
constexpr wchar_t kServiceProfile[] = L"C:\\users\\Public";
constexpr wchar_t kInstallerLog[] = L"C:\\windows\\Logs\\TQZEPManagerLib_install.log";
constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TQZEPManagerLib";
constexpr wchar_t kServiceName[] = L"TqzepStack";

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024] = L"";
    const DWORD chars = GetEnvironmentVariableW(name, value, 1024);
    return chars > 0 && chars < 1024 ? value : L"";
}

// Set by tests/msi/CMakeLists.txt: the package of this build, an older one
// made from the same tree, that tree, and where msiexec's logs go.
std::wstring package() {
    return environment(L"TQ_MSI_PACKAGE");
}
std::wstring olderPackage() {
    return environment(L"TQ_MSI_OLDER_PACKAGE");
}
std::wstring stage() {
    return environment(L"TQ_MSI_STAGE");
}
std::wstring logFolder() {
    return environment(L"TQ_MSI_LOGS");
}

std::wstring logPath(const std::wstring& name) {
    return logFolder() + L"\\" + name + L".log";
}

// msiexec with args, quiet, logging everything to the log of that name.
DWORD msiexec(const std::wstring& args, const std::wstring& logName) {
    DeleteFileW(logPath(logName).c_str());
    ChildProcess run(L"C:\\windows\\system32\\msiexec.exe",
                     args + L" /qn /l*v \"" + logPath(logName) + L"\"");
    return static_cast<DWORD>(run.wait(120000));
}

std::string readText(const std::wstring& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Every file below root, as paths relative to it, sorted.
void listFiles(const std::wstring& root, const std::wstring& below,
               std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW entry;
    tq::UniqueFind search(FindFirstFileW((root + below + L"\\*").c_str(), &entry));
    if (!search)
        return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            listFiles(root, below + L"\\" + name, files);
        else
            files.push_back(below + L"\\" + name);
    } while (FindNextFileW(search.get(), &entry));
}
std::vector<std::wstring> filesBelow(const std::wstring& root) {
    std::vector<std::wstring> files;
    listFiles(root, L"", files);
    std::sort(files.begin(), files.end());
    return files;
}

struct EventSource {
    bool present = false;
    std::wstring messageFile;
    DWORD types = 0;
};
EventSource eventSource() {
    EventSource source;
    tq::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return source;
    source.present = true;
    wchar_t file[MAX_PATH] = L"";
    DWORD bytes = sizeof file;
    RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(file), &bytes);
    source.messageFile = file;
    bytes = sizeof source.types;
    RegQueryValueExW(key.get(), L"TypesSupported", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(&source.types), &bytes);
    return source;
}

// The installed versions of the product, found by name: Wine's msiexec drops
// the whole upgrade-code registration when an upgrade removes the older
// version, so MsiEnumRelatedProducts would not see the newer one.
std::vector<std::wstring> installedVersions() {
    std::vector<std::wstring> versions;
    wchar_t product[39];
    for (DWORD i = 0; MsiEnumProductsW(i, product) == ERROR_SUCCESS; ++i) {
        wchar_t name[128] = L"";
        DWORD chars = 128;
        MsiGetProductInfoW(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, name, &chars);
        if (std::wstring(name) != L"TQZEPManagerLib")
            continue;
        wchar_t version[64] = L"";
        chars = 64;
        MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &chars);
        versions.push_back(version);
    }
    return versions;
}

struct ScTraits {
    using type = SC_HANDLE;
    static type empty() noexcept { return nullptr; }
    static void close(type h) noexcept { CloseServiceHandle(h); }
};
using UniqueService = tq::UniqueResource<ScTraits>;

// The simulator service with access; null when there is no such service.
struct OpenedService {
    UniqueService manager;
    UniqueService service;
};
OpenedService openService(DWORD access) {
    OpenedService opened;
    opened.manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (opened.manager)
        opened.service.reset(OpenServiceW(opened.manager.get(), kServiceName, access));
    return opened;
}

// The simulator service's state, 0 when there is no such service.
DWORD serviceState() {
    OpenedService opened = openService(SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    return opened.service && QueryServiceStatus(opened.service.get(), &status)
               ? status.dwCurrentState
               : 0;
}

// The command line the service manager starts the service with.
bool setServiceCommandLine(const std::wstring& commandLine) {
    OpenedService opened = openService(SERVICE_CHANGE_CONFIG);
    return opened.service &&
           ChangeServiceConfigW(opened.service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                SERVICE_NO_CHANGE, commandLine.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
}

// sc.exe, as an administrator steers a service; its exit status.
long sc(const std::wstring& args) {
    ChildProcess run(L"C:\\windows\\system32\\sc.exe", args);
    return run.wait(60000);
}

bool waitForServiceState(DWORD state) {
    for (int i = 0; i < 200; ++i) {
        if (serviceState() == state)
            return true;
        Sleep(50);
    }
    return false;
}

// The installed tqzepctl with the all-users profile folder that Wine's
// services see; its exit status and standard output.
struct ToolRun {
    long status;
    std::string output;
};
ToolRun tqzepctlAsServicesSee(const std::wstring& args) {
    const std::wstring output = logPath(L"tqzepctl-output");
    DeleteFileW(output.c_str());
    const std::wstring savedProfile = environment(L"ALLUSERSPROFILE");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", kServiceProfile);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    tq::UniqueFile out(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = out.get();
    PROCESS_INFORMATION info{};
    const bool started = createProcess(std::wstring(kInstallFolder) + L"\\bin\\tqzepctl.exe", args,
                                       true, startup, info);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", savedProfile.c_str());
    if (!started)
        return {-1, ""};
    tq::UniqueHandle process(info.hProcess);
    tq::UniqueHandle thread(info.hThread);
    DWORD status = 0;
    WaitForSingleObject(process.get(), 30000);
    GetExitCodeProcess(process.get(), &status);
    out.reset();
    return {static_cast<long>(status), readText(output)};
}

class Package : public ::testing::Test {
  protected:
    // Each case starts from a machine without the product, and leaves one.
    void SetUp() override {
        ASSERT_FALSE(package().empty()) << "TQ_MSI_PACKAGE is not set";
        createFolders(logFolder());
        removeProduct();
    }
    void TearDown() override { removeProduct(); }

    static void removeProduct() {
        msiexec(L"/x \"" + package() + L"\"", L"cleanup-new");
        msiexec(L"/x \"" + olderPackage() + L"\"", L"cleanup-older");
        deleteTree(kProductTree);
        deleteTree(std::wstring(kServiceProfile) + L"\\Tessaly");
        DeleteFileW(kInstallerLog);
    }

    // The machine as it was before the product: no file, folder, key or
    // registration of it left.
    static void expectNothingOfTheProduct() {
        EXPECT_FALSE(fileExists(kInstallFolder)) << "the install folder is left";
        EXPECT_FALSE(fileExists(kProductTree)) << "the ProgramData tree is left";
        EXPECT_FALSE(eventSource().present) << "the event source is left";
        EXPECT_TRUE(installedVersions().empty()) << "the product is still registered";
        EXPECT_EQ(serviceState(), 0u) << "the service is left";
    }
};

// The default installation on a machine without the stack's groups, as
// STACKACCOUNTS="" asks for; then its uninstall.
TEST_F(Package, InstallsTheReleaseTreeAndTheProductFoldersAndUninstallsThemAll) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" STACKACCOUNTS=\"\"", L"install"), 0u);

    const std::vector<std::wstring> shipped = filesBelow(stage());
    ASSERT_EQ(shipped.size(), 23u);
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
    EXPECT_TRUE(contains(readText(logPath(L"install")),
                         "TQZEPManagerLib: the product's folders were made or repaired below "
                         "C:\\ProgramData"));

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
    EXPECT_TRUE(
        contains(readText(kInstallerLog), ", Folder [C:\\ProgramData\\Tessaly] removed.\r\n"));
    EXPECT_TRUE(contains(readText(logPath(L"uninstall")),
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
    EXPECT_TRUE(contains(readText(logPath(L"uninstall-keep")),
                         "TQZEPManagerLib: uninstall: the product's folders were removed, its "
                         "data and configuration folders kept"));
    EXPECT_FALSE(eventSource().present);

    // A failed install over what was kept leaves it: the rollback removes
    // only a tree that the install found missing.
    EXPECT_EQ(msiexec(L"/i \"" + package() + L"\"", L"failed-install"), 1603u);
    EXPECT_TRUE(
        contains(readText(logPath(L"failed-install")),
                 "TQZEPManagerLib: rollback: the product's folders were there before: kept"));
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
    EXPECT_EQ(filesBelow(kInstallFolder), filesBelow(stage()));
    EXPECT_TRUE(eventSource().present);

    ASSERT_EQ(msiexec(L"/x \"" + package() + L"\"", L"uninstall"), 0u);
    expectNothingOfTheProduct();
}

// A custom action that fails rolls everything back: 1603, the reason in
// msiexec's log and in the installer log, nothing of the product left, and
// what was in the way left as it was.
TEST_F(Package, AFailingInstallStepRollsTheInstallationBack) {
    const struct {
        const char* what;
        const wchar_t* properties;
        bool plantFile;             // a file where the tree's top folder goes
        const char* msiexecReason;  // in msiexec's log
        const char* installerEntry; // in the installer log
        const char* rollback;       // the rollback's line in msiexec's log
    } cases[] = {
        {"the stack's groups missing", L"", false,
         "TQZEPManagerLib: the product's folders were not made: Folder "
         "[C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data]: its "
         "access rights cannot be set.",
         "[_WARN], ComUty, L:", "TQZEPManagerLib: rollback: the product's folders were removed"},
        {"a file in the tree's place", L" STACKACCOUNTS=\"\"", true,
         "TQZEPManagerLib: the product's folders were not made: [C:\\ProgramData\\Tessaly] is a "
         "file, not a folder: it is left as it is.",
         "[ERROR], ProductTree, L:",
         "TQZEPManagerLib: rollback: not every folder of the product was removed: "
         "[C:\\ProgramData\\Tessaly] is a file, not a folder: it is left as it is."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plantFile)
            writeFileText(kProductTree, "someone else's\r\n");
        EXPECT_EQ(msiexec(L"/i \"" + package() + L"\"" + c.properties, L"failed-install"), 1603u);
        const std::string log = readText(logPath(L"failed-install"));
        EXPECT_TRUE(contains(log, c.msiexecReason)) << c.msiexecReason;
        EXPECT_TRUE(contains(log, c.rollback)) << c.rollback;
        EXPECT_TRUE(contains(readText(kInstallerLog), c.installerEntry));
        EXPECT_FALSE(fileExists(kInstallFolder));
        EXPECT_FALSE(eventSource().present);
        EXPECT_TRUE(installedVersions().empty());
        if (c.plantFile) {
            EXPECT_EQ(readText(kProductTree), "someone else's\r\n");
            DeleteFileW(kProductTree);
        } else {
            EXPECT_FALSE(fileExists(kProductTree));
        }
        DeleteFileW(kInstallerLog);
    }
}

// The SimulatorService feature: tqzep-stack --service, started at install;
// the service manager's stop ends it as --stop does, with its stop reason;
// the uninstall stops and removes it.
TEST_F(Package, TheSimulatorServiceRunsStopsWithItsReasonAndGoesWithTheUninstall) {
    ASSERT_EQ(msiexec(L"/i \"" + package() + L"\" ADDLOCAL=ALL STACKACCOUNTS=\"\"", L"install"),
              0u);
    ASSERT_TRUE(waitForServiceState(SERVICE_RUNNING));
    ToolRun status = tqzepctlAsServicesSee(L"status");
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
    status = tqzepctlAsServicesSee(L"read 65");
    EXPECT_EQ(status.status, 0) << status.output;
    // The value, then (on standard error, which shares the file here) whose it is.
    EXPECT_EQ(status.output.rfind("7\r\nnote: the stack is stopped; these are the last values it "
                                  "left in ",
                                  0),
              0u)
        << status.output;
    status = tqzepctlAsServicesSee(L"status");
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
    status = tqzepctlAsServicesSee(L"status");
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
