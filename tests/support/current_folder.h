// The process's current folder moved to a folder of the test's own, where
// anything made from a relative path would land; restored when it goes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tqtest {

class CurrentFolder {
  public:
    explicit CurrentFolder(const std::wstring& folder); // created if missing
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

    const std::wstring& path() const { return folder_; }
    // Names of every file and folder in it, sorted.
    std::vector<std::wstring> entries() const;

  private:
    std::wstring folder_;
    std::wstring saved_;
};

} // namespace tqtest
