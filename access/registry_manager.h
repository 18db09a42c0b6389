// Creates a registry key and, optionally, one value in it; opens existing keys
// with full access. An instance describes one key and one value; it holds no
// registry handle between calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class CRegistryManager {
  public:
    // pData is owned by the caller and must stay valid while the instance is used.
    CRegistryManager(HKEY hTopKey, std::wstring szSubKeyName, std::wstring cszRegEntry = L"",
                     DWORD dwType = REG_NONE, const BYTE* pData = nullptr, DWORD dwDataSize = 0);

    static bool isArgumentCorrect(HKEY hTopKey, const std::wstring& szSubKeyName);
    // On success the caller owns hKey and closes it with RegCloseKey.
    static bool openRegistry(HKEY hTopKey, const std::wstring& szSubKeyName, HKEY& hKey);
    static bool createRegistryKey(HKEY hTopKey, const std::wstring& szSubKeyName);

    bool createRegEntry() const; // sets the value in the existing key
    bool createRegistry() const; // creates the key, then the value if one is named

  private:
    HKEY hTopKey_;
    std::wstring szSubKeyName_;
    std::wstring cszRegEntry_;
    DWORD dwType_;
    const BYTE* pData_;
    DWORD dwDataSize_;
};
