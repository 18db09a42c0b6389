#include "test_registry_key.h"

#include <atomic>

namespace tqtest {

TestRegistryKey::TestRegistryKey() {
    static std::atomic<unsigned> counter{0};
    path_ = L"Software\\TQZEPManagerLibTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

TestRegistryKey::~TestRegistryKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

bool TestRegistryKey::exists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace tqtest
