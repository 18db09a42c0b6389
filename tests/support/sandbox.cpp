/*
 * Builds a private folder tree for a test and supplies the file helpers that fill, list and remove
 * it. The constructor derives a name from the running test, clears whatever an earlier run left
 * under it, makes the folders and only then redirects two environment variables; the destructor
 * puts these back and deletes the tree. The variables belong to the whole process, so sandboxes
 * that overlap must end in the reverse order of their making. The helpers show a failure in their
 * result or not at all; only writeFileBytes raises a test failure.
 */
#include "support/sandbox.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/expected_names.h"
#include "support/links.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

std::wstring getEnv(const wchar_t* name, bool& found) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    // On success n excludes the terminator; for a buffer that is too small it is the size needed,
    // so 32768 or more means nothing usable was copied. An empty value also gives 0 and counts as
    // not set.
    found = n > 0 && n < 32768;
    return found ? std::wstring(buffer, n) : std::wstring();
}

void restoreEnv(const wchar_t* name, bool had, const std::wstring& value) {
    // A null value removes the variable, so one that was not set before does not stay behind as an
    // empty one.
    SetEnvironmentVariableW(name, had ? value.c_str() : nullptr);
}

std::wstring testRoot() {
    bool found = false;
    std::wstring root = getEnv(L"TQ_TEST_ROOT", found);
    if (found)
        return root;
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    std::wstring path(temp, n);
    // GetTempPathW ends its result with a backslash; it is dropped so that the join below puts in
    // exactly one.
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path + L"\\tq-sandboxes";
}

std::wstring uniqueName() {
    // Tells apart several sandboxes made within one test: the first in process 1234 ends in
    // "-1234-0", the next in "-1234-1".
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"sandbox";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = widen(std::string(info->test_suite_name()) + "." + info->name());
        // Names of parameterized tests contain slashes, which would split the name into nested
        // folders: "Suite/Name/0" becomes "Suite_Name_0".
        for (wchar_t& c : name)
            if (c == L'/' || c == L'\\' || c == L':' || c == L'*' || c == L'?')
                c = L'_';
    }
    return name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

} // namespace

namespace {

// A sandbox left by a test that failed before its links were removed, and
// whose name a later process with the same id takes again.
void removeSandbox(const std::wstring& root) {
    deleteTree(root);
    // deleteTree reports nothing, so the root itself is the check: a folder that still holds an
    // entry cannot be removed, and whatever survived below keeps the root in place.
    if (GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES)
        removeTreeWithUnixRm(root);
}

} // namespace

Sandbox::Sandbox() {
    root_ = testRoot() + L"\\" + uniqueName();
    removeSandbox(root_);
    createFolders(allUsersProfile());
    createFolders(programFiles());
    // As on a machine where the install step ran: the folders above the
    // logger's own, which it makes but never their parents. The error log's
    // fixed folder lies in the prefix's own ProgramData.
    createFolders(allUsersProfile() + expected::kLogFolderBelowProfile);
    // This folder is a constant and not below root_, so the destructor leaves it where it is.
    createFolders(expected::kErrorLogParent);
    // Both old values must be read before the calls below overwrite them.
    savedProfile_ = getEnv(L"ALLUSERSPROFILE", hadProfile_);
    savedProgramFiles_ = getEnv(L"ProgramFiles", hadProgramFiles_);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", allUsersProfile().c_str());
    SetEnvironmentVariableW(L"ProgramFiles", programFiles().c_str());
}

Sandbox::~Sandbox() {
    restoreEnv(L"ALLUSERSPROFILE", hadProfile_, savedProfile_);
    restoreEnv(L"ProgramFiles", hadProgramFiles_, savedProgramFiles_);
    removeSandbox(root_);
}

std::wstring Sandbox::dataFolder() const {
    std::wstring folder = allUsersProfile() + expected::kDataFolderBelowProfile;
    folder.pop_back(); // no trailing backslash
    return folder;
}

std::wstring Sandbox::backingFile() const {
    return dataFolder() + L"\\" + expected::kBackingFileName;
}

// Recurses with a growing at while folder stays the same, so entries from deeper levels already
// carry their full relative path and are appended as they are. A folder that is missing or cannot
// be listed gives an empty list.
std::vector<std::wstring> entriesBelow(const std::wstring& folder, const std::wstring& at) {
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW entry;
    tq::UniqueFind find(FindFirstFileW((folder + at + L"\\*").c_str(), &entry));
    if (!find)
        return entries;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        entries.push_back(at + L"\\" + name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            for (const std::wstring& below : entriesBelow(folder, at + L"\\" + name))
                entries.push_back(below);
    } while (FindNextFileW(find.get(), &entry));
    // Each level sorts its own list, but the sort of the outermost call decides the final order,
    // which therefore does not depend on the order the file system lists names in.
    std::sort(entries.begin(), entries.end());
    return entries;
}

void createFolders(const std::wstring& path) {
    // The search starts at index 3 to step over the drive root. For "C:\a\b" it finds index 4 and
    // makes "C:\a", then finds no further backslash and makes the whole path. Folders that already
    // exist make CreateDirectoryW fail, which is ignored, as is any other failure.
    for (size_t pos = path.find(L'\\', 3);; pos = path.find(L'\\', pos + 1)) {
        std::wstring part = path.substr(0, pos);
        if (!part.empty())
            CreateDirectoryW(part.c_str(), nullptr);
        if (pos == std::wstring::npos)
            break;
    }
}

void writeFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    createFolders(folderOf(path));
    FILE* f = _wfopen(path.c_str(), L"wb");
    // A fatal assertion leaves only this function: the calling test is marked as failed but runs
    // on.
    ASSERT_NE(f, nullptr) << narrow(path);
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The bytes go out unchanged, so a "\n" in text is not turned into "\r\n".
void writeFileText(const std::wstring& path, const std::string& text) {
    writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> readFileBytes(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    FILE* f = _wfopen(path.c_str(), L"rb");
    // A file that cannot be opened looks the same as an empty one; fileExists tells them apart.
    if (!f)
        return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

bool fileExists(const std::wstring& path) {
    // True for a folder as well as for a file.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void deleteTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFileW refuses read-only files, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                deleteTree(path + L"\\" + name);
        } while (FindNextFileW(find, &data));
        // The search must be closed before RemoveDirectoryW, since an open search handle keeps the
        // folder in use.
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring folderOf(const std::wstring& path) {
    size_t pos = path.find_last_of(L'\\');
    return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos);
}

// Walks path one component at a time and asks the file system for each name. The path must begin
// with below and a backslash, which is not checked. With below "C:\r" and path "C:\r\ab\c" the
// first component starts at index 5 and ends at 7, the next starts at 8. If path equals below, the
// loop does not run.
std::wstring spelledOnDisk(const std::wstring& below, const std::wstring& path) {
    std::wstring spelled = below;
    for (size_t start = below.size() + 1; start <= path.size();) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        WIN32_FIND_DATAW found;
        HANDLE find =
            FindFirstFileW((spelled + L"\\" + path.substr(start, end - start)).c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return spelled + L"\\<missing>";
        FindClose(find);
        spelled += L"\\" + std::wstring(found.cFileName);
        start = end + 1;
    }
    return spelled;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
    for (wchar_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

unsigned openHandleCount() {
    // Wine's GetProcessHandleCount answers 0, so probe the handle values;
    // handles are small multiples of 4 there as on Windows.
    unsigned count = 0;
    // Probes the 2047 values from 4 to 0x1FFC; handles above that are not counted.
    for (uintptr_t value = 4; value < 0x2000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

} // namespace tqtest
