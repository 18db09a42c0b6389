#include "event_source.h"

#include <windows.h>

#include "access/event_log.h"
#include "access/inst_logger.h"
#include "access/registry_manager.h"

namespace {

const std::wstring kSourceKey =
    std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") +
    tq::kEventSourceName;
constexpr DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

std::wstring describe(const wchar_t* step, LSTATUS status) {
    return std::wstring(step) + L" HKLM\\" + kSourceKey + L": " +
           CInstLogger::getErrorMessage(static_cast<uint32_t>(status));
}

} // namespace

bool register_event_source(const std::wstring& messageFile, std::wstring& failure) {
    // Counted in bytes with the terminating null: a path of 3 characters gives (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t));
    const CRegistryManager file(HKEY_LOCAL_MACHINE, kSourceKey, L"EventMessageFile", REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(messageFile.c_str()), bytes);
    const CRegistryManager types(HKEY_LOCAL_MACHINE, kSourceKey, L"TypesSupported", REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&kTypesSupported),
                                 sizeof kTypesSupported);
    // The registry manager's own entries in the installer log say which step failed.
    if (!file.createRegistry() || !types.createRegEntry()) {
        // The second value is not tried once the first fails, and nothing already written is
        // undone here.
        failure = L"the event source HKLM\\" + kSourceKey + L" could not be registered";
        return false;
    }
    return true;
}

bool event_source_registered() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSourceKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool unregister_event_source(std::wstring& failure) {
    // Takes the key's values with it, but fails while the key has subkeys.
    const LSTATUS status =
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSourceKey.c_str(), KEY_WOW64_64KEY, 0);
    // A missing key counts as removed, so a repeated call returns true and leaves failure
    // untouched.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        failure = describe(L"RegDeleteKeyEx", status);
        return false;
    }
    return true;
}
