// tqzepctl's command line: what it refuses and how it says so, --version, and
// a tool without its DLL. No status area is touched here.
#include <gtest/gtest.h>

#include <vector>

#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using TqzepctlCommandLine = TqzepctlTest;

TEST_F(TqzepctlCommandLine, BadCommandLinesNameTheArgument) {
    struct Case {
        std::wstring args;
        std::string message; // the first line on standard error
    };
    const Case cases[] = {
        {L"", "usage: tqzepctl COMMAND"},
        {L"frobnicate", "unknown command: frobnicate"},
        {L"config", "config needs get or set: (missing)"},
        {L"config put", "config needs get or set: put"},
        {L"read", "read needs a record number: (missing)"},
        {L"read 256", "record number must be 0 to 255: 256"},
        {L"read x", "record number must be 0 to 255: x"},
        {L"read -1", "record number must be 0 to 255: -1"},
        {L"read +1", "record number must be 0 to 255: +1"},
        {L"read 0x", "record number must be 0 to 255: 0x"},
        {L"read 1x", "record number must be 0 to 255: 1x"},
        {L"read 0x1g", "record number must be 0 to 255: 0x1g"},
        {L"read 0o7", "record number must be 0 to 255: 0o7"},
        {L"read 1 2", "read takes one record number: 2"},
        {L"read 1 --format oct", "--format must be dec, hex, bool or dump: oct"},
        {L"read 1 --format dec,", "--format must be dec, hex, bool or dump: dec,"},
        {L"read 1 --format", "--format must be dec, hex, bool or dump: (missing)"},
        {L"read 1 --size", "--size must be a number of bytes: (missing)"},
        {L"read 1 --size 18446744073709551616",
         "--size must be a number of bytes: 18446744073709551616"},
        {L"read 1 --colour red", "unknown option: --colour"},
        {L"read 1 --interval 5", "unknown option: --interval"},
        {L"dump extra", "dump takes no arguments: extra"},
        {L"dump --format hex", "unknown option: --format"},
        {L"revision now", "revision takes no arguments: now"},
        {L"config get x", "config get takes no arguments: x"},
        {L"config set 1", "config set needs DOM and STN: (missing)"},
        {L"config set 1 -2", "STN must be a number 0 to 4294967295: -2"},
        {L"config set 4294967296 1", "DOM must be a number 0 to 4294967295: 4294967296"},
        {L"config set 1 2 3", "config set takes DOM and STN only: 3"},
        {L"watch 300", "record number must be 0 to 255: 300"},
        {L"watch --interval 0", "--interval must be 1 to 3600000 milliseconds: 0"},
        {L"watch --interval 3600001", "--interval must be 1 to 3600000 milliseconds: 3600001"},
        {L"watch --count 0", "--count must be a number of refreshes from 1: 0"},
        {L"watch --count", "--count must be a number of refreshes from 1: (missing)"},
        {L"watch --size 4", "unknown option: --size"},
        {L"metrics 1", "metrics takes no arguments: 1"},
        {L"metrics --output", "--output needs a file name: (missing)"},
        {L"metrics --json", "unknown option: --json"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << narrow(c.args) << "\n" << r.err;
        EXPECT_EQ(r.out, "") << narrow(c.args);
        std::vector<std::string> errLines = lines(r.err);
        ASSERT_FALSE(errLines.empty()) << narrow(c.args);
        EXPECT_EQ(errLines[0], c.message) << narrow(c.args);
    }
}

// Gives a file another file version: its version resource read with the
// system's calls, changed and written back with them. 0 when that worked,
// otherwise the last error.
DWORD setFileVersion(const std::wstring& path, WORD major, WORD minor, WORD patch, WORD build) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length))
        return GetLastError();
    info->dwFileVersionMS = MAKELONG(minor, major);
    info->dwFileVersionLS = MAKELONG(build, patch);
    // The resource is as long as its first field says; the rest is the reader's room.
    const WORD resourceLength = *reinterpret_cast<const WORD*>(block.data());
    HANDLE update = BeginUpdateResourceW(path.c_str(), TRUE);
    if (update == nullptr)
        return GetLastError();
    if (!UpdateResourceW(update, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1),
                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), block.data(),
                         resourceLength)) {
        const DWORD error = GetLastError();
        EndUpdateResourceW(update, TRUE);
        return error;
    }
    return EndUpdateResourceW(update, FALSE) ? 0 : GetLastError();
}

TEST_F(TqzepctlCommandLine, VersionNamesTheToolAndTheDllItLoaded) {
    ToolRun beside = run(L"--version");
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(beside.out, "tqzepctl 1.0.0\nTQZEPManagerLib.dll 1.0.0.0 " +
                              narrow(siblingProgram(L"TQZEPManagerLib.dll")) + "\n");

    // A copy of both elsewhere: the line shows the copy that was loaded, its
    // whole path even where a name has characters the code page lacks.
    const std::wstring folder = sandbox.root() + L"\\copy \u65E5\u672C";
    const std::string shownFolder = narrow(sandbox.root()) + "\\copy ??";
    createFolders(folder);
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(),
                          (folder + L"\\tqzepctl.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(siblingProgram(L"TQZEPManagerLib.dll").c_str(),
                          (folder + L"\\TQZEPManagerLib.dll").c_str(), FALSE));
    // Another version than the tool's: the line shows the DLL's own.
    ASSERT_EQ(setFileVersion(folder + L"\\TQZEPManagerLib.dll", 9, 8, 7, 6), 0u);
    ToolRun copy = run(L"--version", folder + L"\\tqzepctl.exe");
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.out, "tqzepctl 1.0.0\nTQZEPManagerLib.dll 9.8.7.6 " + shownFolder +
                            "\\TQZEPManagerLib.dll\n");
}

TEST_F(TqzepctlCommandLine, WithoutTheDllBesideIt) {
    const std::wstring folder = sandbox.root() + L"\\alone \u65E5";
    createFolders(folder);
    const std::wstring lonely = folder + L"\\tqzepctl.exe";
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(), lonely.c_str(), FALSE));
    for (const wchar_t* args : {L"revision", L"--version"}) {
        ToolRun r = run(args, lonely);
        EXPECT_EQ(r.exitCode, 3) << narrow(args);
        EXPECT_NE(r.err.find("cannot load TQZEPManagerLib.dll from " + narrow(sandbox.root()) +
                             "\\alone ?\\ (error "),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
} // namespace tqtest
