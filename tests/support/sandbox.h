// A fresh folder per test, with ALLUSERSPROFILE and ProgramFiles pointed into
// it before the library looks at them; removed again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tqtest {

class Sandbox {
  public:
    Sandbox();  // creates the folder and sets the environment
    ~Sandbox(); // restores the environment and deletes the folder
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::wstring& root() const { return root_; }
    std::wstring allUsersProfile() const { return root_ + L"\\ProgramData"; }
    std::wstring programFiles() const { return root_ + L"\\Program Files"; }
    // Folder and file of the status area inside the sandbox.
    std::wstring dataFolder() const;
    std::wstring backingFile() const;

  private:
    std::wstring root_;
    std::wstring savedProfile_;
    std::wstring savedProgramFiles_;
    bool hadProfile_ = false;
    bool hadProgramFiles_ = false;
};

// Fixture: every test gets its own Sandbox.
class SandboxTest : public ::testing::Test {
  protected:
    Sandbox sandbox;
};

// File helpers.
void createFolders(const std::wstring& path); // every missing folder of path
// Every file and folder below folder, as paths relative to it ("\\a\\b"), sorted.
std::vector<std::wstring> entriesBelow(const std::wstring& folder, const std::wstring& at = L"");
void writeFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
void writeFileText(const std::wstring& path, const std::string& text);
std::vector<uint8_t> readFileBytes(const std::wstring& path);
bool fileExists(const std::wstring& path);
void deleteTree(const std::wstring& path);
std::wstring folderOf(const std::wstring& path);
// path with every component below `below` spelled as the file system keeps
// it: names are looked up without regard to case, but made with the case given.
std::wstring spelledOnDisk(const std::wstring& below, const std::wstring& path);

std::string narrow(const std::wstring& text); // ASCII paths and texts
std::wstring widen(const std::string& text);

// Counts the process's open handles (for leak checks).
unsigned openHandleCount();

} // namespace tqtest
