// What the installer package's tests share: the packages under test, msiexec
// run as a real process with its log, and the machine read back (files,
// registry, service, installed products).
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "util/win_handles.h"

namespace tqmsi {

constexpr wchar_t kInstallFolder[] = L"C:\\Program Files\\TQZEPManagerLib";
constexpr wchar_t kProductTree[] = L"C:\\ProgramData\\Tessaly";
constexpr wchar_t kStack[] = L"C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack";
// The revision file's tree below the program folder.
constexpr wchar_t kProgramTree[] = L"C:\\Program Files\\Tessaly";
constexpr wchar_t kRevisionFile[] = L"C:\\Program Files\\Tessaly\\IA\\Quilon\\platform\\"
                                    L"LumoIPSoftStack\\Common\\Install\\Revision.txt";
constexpr wchar_t kConfigFile[] =
    L"C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\LumoIPMng\\Config\\"
    L"TqzepCore.cfg";
// Where Wine's services see the all-users profile folder.
constexpr wchar_t kServiceProfile[] = L"C:\\users\\Public";
constexpr wchar_t kInstallerLog[] = L"C:\\windows\\Logs\\TQZEPManagerLib_install.log";
constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TQZEPManagerLib";
constexpr wchar_t kServiceName[] = L"TqzepStack";
constexpr wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\TqzepStack";
// What the package remembers of an installation.
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Tessaly\\TQZEPManagerLib";

std::wstring environment(const wchar_t* name);

// Set by tests/msi/CMakeLists.txt: the package of this build, a second build
// of the same version, an older one made from the same tree, this build's
// install tree, and where msiexec's logs go.
std::wstring package();
std::wstring rebuiltPackage();
std::wstring olderPackage();
std::wstring stage();
std::wstring logPath(const std::wstring& name);

// msiexec with args, quiet, logging everything to the log of that name; its
// exit status.
DWORD msiexec(const std::wstring& args, const std::wstring& logName);
std::string msiexecLog(const std::wstring& logName);

std::string readText(const std::wstring& path);
bool contains(const std::string& text, const std::string& part);
bool isFolder(const std::wstring& path);

// Every file below root, as paths relative to it, sorted.
std::vector<std::wstring> filesBelow(const std::wstring& root);
// Every file and folder below root with its bytes (folders: empty, and a
// trailing backslash in the name).
std::map<std::wstring, std::vector<uint8_t>> treeBelow(const std::wstring& root);

struct EventSource {
    bool present = false;
    std::wstring messageFile;
    DWORD types = 0;
};
EventSource eventSource();

// A value of HKLM's 64-bit view; present false when the key or the value is
// missing. Strings without their terminator; a multi-string as its parts.
struct RegistryValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
    std::wstring text() const;
    std::vector<std::wstring> parts() const;
    DWORD number() const;
};
RegistryValue registryValue(const wchar_t* key, const wchar_t* name);
bool registryKeyExists(const wchar_t* key);

// The installed versions of the product, found by name: Wine's msiexec drops
// the whole upgrade-code registration when an upgrade removes the older
// version, so MsiEnumRelatedProducts would not see the newer one.
std::vector<std::wstring> installedVersions();
// Their product codes.
std::vector<std::wstring> installedProductCodes();
// The product code of a package file.
std::wstring productCodeOf(const std::wstring& packageFile);

struct ScTraits {
    using type = SC_HANDLE;
    static type empty() noexcept { return nullptr; }
    static void close(type h) noexcept { CloseServiceHandle(h); }
};
using UniqueService = tq::UniqueResource<ScTraits>;
struct OpenedService {
    UniqueService manager;
    UniqueService service;
};
OpenedService openService(DWORD access);
// The simulator service's status; dwCurrentState 0 when there is no such service.
SERVICE_STATUS serviceStatus();
DWORD serviceState();
bool waitForServiceState(DWORD state);
bool setServiceCommandLine(const std::wstring& commandLine);
// sc.exe, as an administrator steers a service; its exit status.
long sc(const std::wstring& args);

// A program run with its standard output and error in one file; profile
// replaces ALLUSERSPROFILE for it when not empty.
struct ToolRun {
    long status;
    std::string output;
};
ToolRun runProgram(const std::wstring& program, const std::wstring& args,
                   const std::wstring& profile = L"");

// Removes every version of the product and what any of them left.
void removeProduct();

} // namespace tqmsi
