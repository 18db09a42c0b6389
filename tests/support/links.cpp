#include "support/links.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

// Z:\a\b -> /a/b (sandboxes are reached through drive Z:).
std::string unixPath(const std::wstring& path) {
    EXPECT_TRUE(path.size() > 2 && (path[0] == L'Z' || path[0] == L'z') && path[1] == L':')
        << narrow(path);
    std::string unix = narrow(path.substr(2));
    for (char& c : unix)
        if (c == '\\')
            c = '/';
    return unix;
}

// Links made by makeSymbolicLink, until their tree is removed.
std::vector<std::wstring>& madeLinks() {
    static std::vector<std::wstring> links;
    return links;
}

bool below(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == L'\\';
}

// Runs command in the Unix shell. A Unix program started from Wine has no
// process handle to wait on: the shell leaves marker once the command is done.
bool runShell(const std::string& command, const std::wstring& marker) {
    const std::string full = command + " && touch '" + unixPath(marker) + "'";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!createProcess(L"Z:\\bin\\sh", L"-c \"" + widen(full) + L"\"", false, startup, info))
        return false;
    if (info.hProcess)
        CloseHandle(info.hProcess);
    for (int i = 0; i < 1000 && !fileExists(marker); ++i)
        Sleep(10);
    const bool done = fileExists(marker);
    DeleteFileW(marker.c_str());
    return done;
}

} // namespace

void makeSymbolicLink(const std::wstring& target, const std::wstring& link) {
    const std::string command = "ln -s '" + unixPath(target) + "' '" + unixPath(link) + "'";
    ASSERT_TRUE(runShell(command, link + L".made")) << "ln did not finish: " << narrow(link);
    madeLinks().push_back(link);
}

bool removeTreeWithLinks(const std::wstring& folder, bool always) {
    std::vector<std::wstring>& links = madeLinks();
    const auto inside = [&](const std::wstring& link) { return below(link, folder); };
    const bool hasLinks = std::any_of(links.begin(), links.end(), inside);
    links.erase(std::remove_if(links.begin(), links.end(), inside), links.end());
    if (!hasLinks && !(always && fileExists(folder)))
        return false;
    // rm removes a link itself and never what it leads to.
    runShell("rm -rf '" + unixPath(folder) + "'", folder + L".removed");
    return true;
}

void makeHardLink(const std::wstring& existing, const std::wstring& link) {
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), existing.c_str(), nullptr))
        << GetLastError() << " " << narrow(link);
}

FileSnapshot snapshotFile(const std::wstring& path) {
    FileSnapshot snapshot;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return snapshot;
    snapshot.exists = true;
    snapshot.size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    snapshot.created = ticks(data.ftCreationTime);
    snapshot.lastWrite = ticks(data.ftLastWriteTime);
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::vector<uint8_t> bytes = readFileBytes(path);
        snapshot.bytes.assign(bytes.begin(), bytes.end());
    }
    DWORD needed = 0;
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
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
