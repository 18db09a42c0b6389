// A registry key of its own under HKEY_CURRENT_USER\Software for one test,
// deleted with everything below it afterwards.
#pragma once

#include <windows.h>

#include <string>

namespace tqtest {

class TestRegistryKey {
  public:
    TestRegistryKey();
    ~TestRegistryKey();
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    // "Software\TQZEPManagerLibTest-<pid>-<n>", not yet created.
    const std::wstring& path() const { return path_; }
    bool exists() const;

  private:
    std::wstring path_;
};

} // namespace tqtest
