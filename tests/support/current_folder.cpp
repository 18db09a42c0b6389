/*
 * Keeps the process's former folder from construction to destruction, when it is set again. The
 * current folder belongs to the whole process, so nested objects must end in reverse order.
 */
#include "support/current_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/sandbox.h"

namespace tqtest {

CurrentFolder::CurrentFolder(const std::wstring& folder) : folder_(folder) {
    wchar_t saved[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, saved);
    // A result of MAX_PATH or more is the size needed, not a length, and 0 means failure; both
    // leave saved_ empty.
    saved_.assign(saved, n < MAX_PATH ? n : 0);
    createFolders(folder_);
    EXPECT_TRUE(SetCurrentDirectoryW(folder_.c_str())) << narrow(folder_);
}

CurrentFolder::~CurrentFolder() {
    SetCurrentDirectoryW(saved_.c_str());
}

std::vector<std::wstring> CurrentFolder::entries() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tqtest
