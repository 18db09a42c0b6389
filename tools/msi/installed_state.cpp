#include "installed_state.h"

#include <windows.h>

#include <vector>

#include "access/inst_logger.h"
#include "util/win_handles.h"

namespace tqmsi {

const wchar_t kProductKey[] = L"SOFTWARE\\Tessaly\\TQZEPManagerLib";

namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;

struct Value {
    bool present = false;
    std::wstring text; // REG_MULTI_SZ: its parts separated by L'\0'
};

Value readValue(HKEY key, const wchar_t* name) {
    Value value;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return value;
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 2, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &bytes) != ERROR_SUCCESS)
        return value;
    value.present = true;
    value.text.assign(buffer.data(), bytes / sizeof(wchar_t));
    while (!value.text.empty() && value.text.back() == L'\0')
        value.text.pop_back();
    return value;
}

std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1)
        if (at > start)
            parts.push_back(text.substr(start, at - start));
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

std::wstring joined(const std::vector<std::wstring>& parts, wchar_t separator) {
    std::wstring text;
    for (const std::wstring& part : parts)
        text += part + separator;
    return text;
}

LSTATUS writeString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    // A multi-string ends with an empty string; a string with its terminator.
    std::wstring data = text;
    data.push_back(L'\0');
    if (type == REG_MULTI_SZ)
        data.push_back(L'\0');
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

// Field and item separators of the serialized form.
constexpr wchar_t kFieldSeparator = L'\x1e';
constexpr wchar_t kItemSeparator = L'\x1f';

} // namespace

InstalledState readInstalledState() {
    InstalledState state;
    tq::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | kView, key.put()) !=
        ERROR_SUCCESS)
        return state;
    state.present = true;
    const Value installDir = readValue(key.get(), L"InstallDir");
    state.hasInstallDir = installDir.present && !installDir.text.empty();
    state.installDir = installDir.text;
    const Value accounts = readValue(key.get(), L"StackAccounts");
    state.hasStackAccounts = accounts.present;
    state.stackAccounts = accounts.text;
    state.made.folders = split(readValue(key.get(), L"MadeFolders").text, L'\0');
    state.made.files = split(readValue(key.get(), L"MadeFiles").text, L'\0');
    return state;
}

bool writeInstalledState(const InstalledState& state, std::wstring& failure) {
    tq::UniqueRegKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0,
                                     KEY_WRITE | kView, nullptr, key.put(), nullptr);
    const auto set = [&](const wchar_t* name, bool present, DWORD type, const std::wstring& text) {
        if (status != ERROR_SUCCESS)
            return;
        status =
            present ? writeString(key.get(), name, type, text) : RegDeleteValueW(key.get(), name);
        if (status == ERROR_FILE_NOT_FOUND && !present)
            status = ERROR_SUCCESS;
    };
    set(L"InstallDir", state.hasInstallDir, REG_SZ, state.installDir);
    set(L"StackAccounts", state.hasStackAccounts, REG_SZ, state.stackAccounts);
    set(L"MadeFolders", true, REG_MULTI_SZ, joined(state.made.folders, L'\0'));
    set(L"MadeFiles", true, REG_MULTI_SZ, joined(state.made.files, L'\0'));
    if (status != ERROR_SUCCESS) {
        failure = L"HKLM\\" + std::wstring(kProductKey) + L" cannot be written " +
                  CInstLogger::getErrorMessage(static_cast<uint32_t>(status));
        return false;
    }
    return true;
}

bool removeInstalledState(std::wstring& failure) {
    const LSTATUS status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kProductKey, kView, 0);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        failure = L"HKLM\\" + std::wstring(kProductKey) + L" cannot be removed " +
                  CInstLogger::getErrorMessage(static_cast<uint32_t>(status));
        return false;
    }
    return true;
}

std::wstring serialize(const InstalledState& state) {
    const std::wstring fields[] = {
        state.present ? L"1" : L"0",
        state.hasInstallDir ? L"1" : L"0",
        state.installDir,
        state.hasStackAccounts ? L"1" : L"0",
        state.stackAccounts,
        joined(state.made.folders, kItemSeparator),
        joined(state.made.files, kItemSeparator),
    };
    std::wstring text;
    for (const std::wstring& each : fields)
        text += each + kFieldSeparator;
    return text;
}

InstalledState deserialize(const std::wstring& text) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t at; (at = text.find(kFieldSeparator, start)) != std::wstring::npos; start = at + 1)
        fields.push_back(text.substr(start, at - start));
    fields.resize(7);
    InstalledState state;
    state.present = fields[0] == L"1";
    state.hasInstallDir = fields[1] == L"1";
    state.installDir = fields[2];
    state.hasStackAccounts = fields[3] == L"1";
    state.stackAccounts = fields[4];
    state.made.folders = split(fields[5], kItemSeparator);
    state.made.files = split(fields[6], kItemSeparator);
    return state;
}

} // namespace tqmsi
