#include "access/registry_manager.h"

#include <cstdint>
#include <utility>

#include "access/inst_logger.h"
#include "util/win_handles.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"RegistryManager";

// The entries show a key by the low 32 bits of its handle: 0x80000002 for
// HKEY_LOCAL_MACHINE.
unsigned long keyValue(HKEY hKey) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hKey) & 0xFFFFFFFFu);
}

std::wstring statusText(LONG status) {
    return CInstLogger::getErrorMessage(static_cast<uint32_t>(status));
}

} // namespace

CRegistryManager::CRegistryManager(HKEY hTopKey, std::wstring szSubKeyName,
                                   std::wstring cszRegEntry, DWORD dwType, const BYTE* pData,
                                   DWORD dwDataSize)
    : hTopKey_(hTopKey), szSubKeyName_(std::move(szSubKeyName)),
      cszRegEntry_(std::move(cszRegEntry)), dwType_(dwType), pData_(pData),
      dwDataSize_(dwDataSize) {}

bool CRegistryManager::isArgumentCorrect(HKEY hTopKey, const std::wstring& szSubKeyName) {
    if (!hTopKey) {
        INST_LOG(inst_log::kError, L"Argument hTopKey failed.");
        return false;
    }
    if (szSubKeyName.empty()) {
        INST_LOG(inst_log::kError, L"Argument szSubKeyName failed.");
        return false;
    }
    return true;
}

bool CRegistryManager::openRegistry(HKEY hTopKey, const std::wstring& szSubKeyName, HKEY& hKey) {
    if (!isArgumentCorrect(hTopKey, szSubKeyName)) {
        INST_LOG(inst_log::kError, L"isArgumentCorrect() failed");
        return false;
    }
    hKey = nullptr;
    const LONG status = RegOpenKeyExW(hTopKey, szSubKeyName.c_str(), 0, KEY_ALL_ACCESS, &hKey);
    if (status != ERROR_SUCCESS) {
        hKey = nullptr;
        INST_LOG(inst_log::kError, L"RegOpenKeyEx(0x%lx, %ls) failed. (%ls)", keyValue(hTopKey),
                 szSubKeyName.c_str(), statusText(status).c_str());
        return false;
    }
    return true;
}

bool CRegistryManager::createRegistryKey(HKEY hTopKey, const std::wstring& szSubKeyName) {
    if (!isArgumentCorrect(hTopKey, szSubKeyName)) {
        INST_LOG(inst_log::kError, L"isArgumentCorrect() failed");
        return false;
    }
    tq::UniqueRegKey key;
    DWORD disposition = 0;
    const LONG status =
        RegCreateKeyExW(hTopKey, szSubKeyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), &disposition);
    if (status != ERROR_SUCCESS) {
        INST_LOG(inst_log::kError, L"RegCreateKeyEx(0x%lx, %ls) failed. (%ls)", keyValue(hTopKey),
                 szSubKeyName.c_str(), statusText(status).c_str());
        return false;
    }
    if (disposition == REG_CREATED_NEW_KEY) {
        INST_LOG(inst_log::kInfo, L"Created New Registry(0x%lx, %ls)", keyValue(hTopKey),
                 szSubKeyName.c_str());
    } else {
        INST_LOG(inst_log::kInfo, L"Registry(0x%lx, %ls) is already exist", keyValue(hTopKey),
                 szSubKeyName.c_str());
    }
    return true;
}

bool CRegistryManager::createRegEntry() const {
    if (cszRegEntry_.empty()) {
        INST_LOG(inst_log::kError, L"Argument cszRegEntry failed.");
        return false;
    }
    HKEY opened = nullptr;
    if (!openRegistry(hTopKey_, szSubKeyName_, opened)) {
        INST_LOG(inst_log::kError, L"CRegistryManager::openRegistry() failed");
        return false;
    }
    tq::UniqueRegKey key(opened);
    const LONG status =
        RegSetValueExW(key.get(), cszRegEntry_.c_str(), 0, dwType_, pData_, dwDataSize_);
    if (status != ERROR_SUCCESS) {
        INST_LOG(inst_log::kError, L"RegSetValueEx(0x%lx, %ls, %ls) failed. (%ls)",
                 keyValue(hTopKey_), szSubKeyName_.c_str(), cszRegEntry_.c_str(),
                 statusText(status).c_str());
        return false;
    }
    return true;
}

bool CRegistryManager::createRegistry() const {
    if (!createRegistryKey(hTopKey_, szSubKeyName_)) {
        INST_LOG(inst_log::kError, L"CRegistryManager::createRegistryKey() Error");
        return false;
    }
    if (cszRegEntry_.empty()) {
        INST_LOG(inst_log::kDebug, L"Do not need to create registry entry.");
        return true;
    }
    if (!createRegEntry()) {
        INST_LOG(inst_log::kError, L"CRegistryManager::createRegEntry() Error");
        return false;
    }
    return true;
}
