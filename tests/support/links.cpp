/*
 * Makes and removes symbolic links by starting a Unix shell from Wine, and captures the state of a
 * file for later comparison. Paths are translated by unixPath and put into a command, which
 * runShell starts and then waits for through a marker file. PlantedLinks builds on these functions
 * and keeps a list of what it still has to remove. Hard links need no shell and go through Win32.
 */
#include "support/links.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

// The Unix path of a Windows one: Z:\a\b is /a/b; any other drive (the
// prefix's C:, for the logger's fixed folder) is asked of Wine, whose kernel32
// exports the translation.
std::string unixPath(const std::wstring& path) {
    if (path.size() > 2 && (path[0] == L'Z' || path[0] == L'z') && path[1] == L':') {
        // Only "Z:" is dropped; the backslash after it becomes the leading slash of the Unix path.
        std::string unix = narrow(path.substr(2));
        for (char& c : unix)
            if (c == '\\')
                c = '/';
        return unix;
    }
    using Translate = char*(__cdecl*)(const wchar_t*);
    auto translate = reinterpret_cast<Translate>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    EXPECT_NE(translate, nullptr) << "not under Wine";
    char* unix = translate ? translate(path.c_str()) : nullptr;
    EXPECT_NE(unix, nullptr) << narrow(path);
    if (!unix)
        return "";
    std::string out = unix;
    // Wine allocates the result on the process heap and leaves it to the caller, so it is copied
    // and then freed.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Runs a Unix shell command. A Unix program started from Wine has no process
// handle to wait on: the shell leaves a marker beside what it made once it is done.
void runShell(const std::string& command, const std::wstring& near) {
    const std::wstring marker = near + L".done";
    // With && the marker appears only if the command succeeded, so a failed command shows up as a
    // timeout below. Paths stand in single quotes inside a double-quoted argument, and so must
    // contain neither kind of quote.
    const std::string whole = command + " && touch '" + unixPath(marker) + "'";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        createProcess(L"Z:\\bin\\sh", L"-c \"" + widen(whole) + L"\"", false, startup, info))
        << GetLastError();
    if (info.hProcess)
        CloseHandle(info.hProcess);
    // Up to 1000 waits of 10 ms, so at least ten seconds before giving up.
    for (int i = 0; i < 1000 && !fileExists(marker); ++i)
        Sleep(10);
    ASSERT_TRUE(fileExists(marker)) << "the shell did not finish: " << command;
    // The next command for the same path uses the same marker name; one left behind would end that
    // wait at once.
    DeleteFileW(marker.c_str());
}

} // namespace

void makeSymbolicLink(const std::wstring& target, const std::wstring& link) {
    runShell("ln -s '" + unixPath(target) + "' '" + unixPath(link) + "'", link);
}

void removeLink(const std::wstring& link) {
    runShell("rm -f '" + unixPath(link) + "'", link);
    // rm -f also succeeds when there was nothing to remove, so the path itself is checked.
    ASSERT_EQ(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES) << narrow(link);
}

void removeTreeWithUnixRm(const std::wstring& folder) {
    // The marker goes beside the folder, which is gone when the shell is done.
    runShell("rm -rf '" + unixPath(folder) + "'", folder);
}

PlantedLinks::~PlantedLinks() {
    // The newest link goes first, so one planted beneath an older link can still be reached
    // through it.
    for (auto it = links_.rbegin(); it != links_.rend(); ++it)
        removeLink(*it);
}

void PlantedLinks::symbolic(const std::wstring& target, const std::wstring& link) {
    makeSymbolicLink(target, link);
    // A failed ASSERT leaves only the function it stands in, so the link is listed even then; rm
    // -f copes with one that does not exist.
    links_.push_back(link);
}

void PlantedLinks::remove(const std::wstring& link) {
    removeLink(link);
    // Taken off the list so that the destructor does not run the shell for it again.
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void makeHardLink(const std::wstring& existing, const std::wstring& link) {
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), existing.c_str(), nullptr))
        << GetLastError() << " " << narrow(link);
}

FileSnapshot snapshotFile(const std::wstring& path) {
    FileSnapshot snapshot;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing path gives the default snapshot, so two snapshots of a missing file compare equal.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return snapshot;
    snapshot.exists = true;
    snapshot.size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    snapshot.created = ticks(data.ftCreationTime);
    snapshot.lastWrite = ticks(data.ftLastWriteTime);
    // A folder has no bytes to read, but its times and rights are still recorded.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::vector<uint8_t> bytes = readFileBytes(path);
        snapshot.bytes.assign(bytes.begin(), bytes.end());
    }
    DWORD needed = 0;
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // The first call passes no buffer and only learns the size; the second fetches the descriptor.
    // If either gives nothing, securityDescriptor stays empty.
    GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    if (needed && GetFileSecurityW(path.c_str(), what, descriptor.data(), needed, &needed)) {
        LPWSTR sddl = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                 what, &sddl, nullptr)) {
            snapshot.securityDescriptor = narrow(sddl);
            LocalFree(sddl);
        }
    }
    return snapshot;
}

} // namespace tqtest
