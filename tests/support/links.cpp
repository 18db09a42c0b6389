#include "support/links.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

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

} // namespace

void makeSymbolicLink(const std::wstring& target, const std::wstring& link) {
    // A Unix program started from Wine has no process handle to wait on: the
    // shell leaves a marker once ln is done.
    const std::wstring marker = link + L".made";
    const std::string command = "ln -s '" + unixPath(target) + "' '" + unixPath(link) +
                                "' && touch '" + unixPath(marker) + "'";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(createProcess(L"Z:\\bin\\sh", L"-c \"" + widen(command) + L"\"", false, startup,
                              info))
        << GetLastError();
    if (info.hProcess)
        CloseHandle(info.hProcess);
    for (int i = 0; i < 1000 && !fileExists(marker); ++i)
        Sleep(10);
    ASSERT_TRUE(fileExists(marker)) << "ln did not finish: " << narrow(link);
    DeleteFileW(marker.c_str());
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
    snapshot.lastWrite = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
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
