#include "msi_support.h"

#include <msi.h>
#include <msiquery.h>

#include <algorithm>

#include "support/child_process.h"
#include "support/sandbox.h"

using namespace tqtest;

namespace tqmsi {

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024] = L"";
    const DWORD chars = GetEnvironmentVariableW(name, value, 1024);
    return chars > 0 && chars < 1024 ? value : L"";
}

std::wstring package() {
    return environment(L"TQ_MSI_PACKAGE");
}
std::wstring rebuiltPackage() {
    return environment(L"TQ_MSI_REBUILT_PACKAGE");
}
std::wstring olderPackage() {
    return environment(L"TQ_MSI_OLDER_PACKAGE");
}
std::wstring stage() {
    return environment(L"TQ_MSI_STAGE");
}
std::wstring logPath(const std::wstring& name) {
    return environment(L"TQ_MSI_LOGS") + L"\\" + name + L".log";
}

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

// msiexec's log is UTF-16 under Wine; its ASCII lines are read as bytes.
std::string msiexecLog(const std::wstring& logName) {
    const std::vector<uint8_t> bytes = readFileBytes(logPath(logName));
    const bool wide = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    std::string text;
    for (size_t i = wide ? 2 : 0; i < bytes.size(); i += wide ? 2 : 1)
        text += static_cast<char>(bytes[i]);
    return text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

void walk(const std::wstring& root, const std::wstring& below,
          std::map<std::wstring, std::vector<uint8_t>>& entries, bool withFolders) {
    WIN32_FIND_DATAW entry;
    tq::UniqueFind search(FindFirstFileW((root + below + L"\\*").c_str(), &entry));
    if (!search)
        return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = below + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (withFolders)
                entries[path + L"\\"];
            walk(root, path, entries, withFolders);
        } else {
            entries[path] = readFileBytes(root + path);
        }
    } while (FindNextFileW(search.get(), &entry));
}

} // namespace

std::vector<std::wstring> filesBelow(const std::wstring& root) {
    std::map<std::wstring, std::vector<uint8_t>> entries;
    walk(root, L"", entries, false);
    std::vector<std::wstring> files;
    for (const auto& entry : entries)
        files.push_back(entry.first);
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::wstring, std::vector<uint8_t>> treeBelow(const std::wstring& root) {
    std::map<std::wstring, std::vector<uint8_t>> entries;
    walk(root, L"", entries, true);
    return entries;
}

EventSource eventSource() {
    EventSource source;
    const RegistryValue file = registryValue(kEventSourceKey, L"EventMessageFile");
    source.present = registryKeyExists(kEventSourceKey);
    source.messageFile = file.text();
    source.types = registryValue(kEventSourceKey, L"TypesSupported").number();
    return source;
}

std::wstring RegistryValue::text() const {
    std::wstring value(reinterpret_cast<const wchar_t*>(bytes.data()),
                       bytes.size() / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

std::vector<std::wstring> RegistryValue::parts() const {
    std::vector<std::wstring> result;
    const std::wstring all(reinterpret_cast<const wchar_t*>(bytes.data()),
                           bytes.size() / sizeof(wchar_t));
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find(L'\0', start);
        const std::wstring part = all.substr(start, end - start);
        if (part.empty())
            break;
        result.push_back(part);
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return result;
}

DWORD RegistryValue::number() const {
    DWORD value = 0;
    if (bytes.size() == sizeof value)
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&value));
    return value;
}

RegistryValue registryValue(const wchar_t* key, const wchar_t* name) {
    RegistryValue value;
    tq::UniqueRegKey opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, opened.put()) !=
        ERROR_SUCCESS)
        return value;
    DWORD bytes = 0;
    if (RegQueryValueExW(opened.get(), name, nullptr, &value.type, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return value;
    value.bytes.resize(bytes);
    if (RegQueryValueExW(opened.get(), name, nullptr, &value.type, value.bytes.data(), &bytes) !=
        ERROR_SUCCESS)
        return value;
    value.bytes.resize(bytes);
    value.present = true;
    return value;
}

bool registryKeyExists(const wchar_t* key) {
    tq::UniqueRegKey opened;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, opened.put()) ==
           ERROR_SUCCESS;
}

namespace {

template <typename Each> void forEachInstalled(Each each) {
    wchar_t product[39];
    for (DWORD i = 0; MsiEnumProductsW(i, product) == ERROR_SUCCESS; ++i) {
        wchar_t name[128] = L"";
        DWORD chars = 128;
        MsiGetProductInfoW(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME, name, &chars);
        if (std::wstring(name) == L"TQZEPManagerLib")
            each(product);
    }
}

} // namespace

std::vector<std::wstring> installedVersions() {
    std::vector<std::wstring> versions;
    forEachInstalled([&versions](const wchar_t* product) {
        wchar_t version[64] = L"";
        DWORD chars = 64;
        MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &chars);
        versions.push_back(version);
    });
    return versions;
}

std::vector<std::wstring> installedProductCodes() {
    std::vector<std::wstring> codes;
    forEachInstalled([&codes](const wchar_t* product) { codes.push_back(product); });
    return codes;
}

std::wstring productCodeOf(const std::wstring& packageFile) {
    PMSIHANDLE database;
    if (MsiOpenDatabaseW(packageFile.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS)
        return L"";
    PMSIHANDLE view;
    PMSIHANDLE record;
    if (MsiDatabaseOpenViewW(database,
                             L"SELECT `Value` FROM `Property` WHERE "
                             L"`Property` = 'ProductCode'",
                             &view) != ERROR_SUCCESS ||
        MsiViewExecute(view, 0) != ERROR_SUCCESS || MsiViewFetch(view, &record) != ERROR_SUCCESS)
        return L"";
    wchar_t code[64] = L"";
    DWORD chars = 64;
    MsiRecordGetStringW(record, 1, code, &chars);
    return code;
}

OpenedService openService(DWORD access) {
    OpenedService opened;
    opened.manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (opened.manager)
        opened.service.reset(OpenServiceW(opened.manager.get(), kServiceName, access));
    return opened;
}

SERVICE_STATUS serviceStatus() {
    OpenedService opened = openService(SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (!opened.service || !QueryServiceStatus(opened.service.get(), &status))
        status = SERVICE_STATUS{};
    return status;
}

DWORD serviceState() {
    return serviceStatus().dwCurrentState;
}

bool waitForServiceState(DWORD state) {
    for (int i = 0; i < 200; ++i) {
        if (serviceState() == state)
            return true;
        Sleep(50);
    }
    return false;
}

bool setServiceCommandLine(const std::wstring& commandLine) {
    OpenedService opened = openService(SERVICE_CHANGE_CONFIG);
    return opened.service &&
           ChangeServiceConfigW(opened.service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                SERVICE_NO_CHANGE, commandLine.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
}

long sc(const std::wstring& args) {
    ChildProcess run(L"C:\\windows\\system32\\sc.exe", args);
    return run.wait(60000);
}

ToolRun runProgram(const std::wstring& program, const std::wstring& args,
                   const std::wstring& profile) {
    const std::wstring output = logPath(L"program-output");
    DeleteFileW(output.c_str());
    const std::wstring savedProfile = environment(L"ALLUSERSPROFILE");
    if (!profile.empty())
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    tq::UniqueFile out(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = out.get();
    PROCESS_INFORMATION info{};
    const bool started = createProcess(program, args, true, startup, info);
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

void removeProduct() {
    for (const std::wstring& code : installedProductCodes())
        msiexec(L"/x " + code, L"cleanup");
    deleteTree(kProductTree);
    deleteTree(kProgramTree);
    deleteTree(std::wstring(kServiceProfile) + L"\\Tessaly");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
    DeleteFileW(kInstallerLog);
}

} // namespace tqmsi
