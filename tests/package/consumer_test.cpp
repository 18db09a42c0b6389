// The installed package in use: the consumer built against it (through each
// import library) reads a sandbox area, and the installed tool, stripped of
// its debug sections, still runs and names the installed DLL.
#include <gtest/gtest.h>

#include "support/area_file.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using InstalledPackage = TqzepctlTest;

// GetEnvironmentVariableW returns 0 for an unset variable and, when the buffer is too small, the
// size it needs instead of a length. Both ends of n are therefore checked before the buffer is
// used, and either failure yields an empty string.
std::wstring folderFromEnvironment(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(name, folder, MAX_PATH);
    EXPECT_TRUE(n > 0 && n < MAX_PATH) << narrow(name) << " is not set";
    return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

TEST_F(InstalledPackage, ConsumerReadsARecordThroughEitherImportLibrary) {
    const std::wstring consumers = folderFromEnvironment(L"TQ_CONSUMER_BIN");
    std::vector<uint8_t> area = defaultArea();
    // Record 4 gets a 4-byte payload and record 1 an 8-byte one, matching the sizes passed as "4
    // 4" and "1 8" below.
    setPayload32(area, 4, 42);
    setPayload64(area, 1, 256);
    for (const wchar_t* program :
         {L"tq_consumer.exe", L"tq_consumer_mslib.exe", L"tq_consumer_mslink.exe"}) {
        const std::wstring path = consumers + L"\\" + program;
        // Runs before the area is written, so the attach itself must fail.
        ToolRun missing = run(L"4 4", path);
        EXPECT_EQ(missing.exitCode, 1) << narrow(program);
        EXPECT_EQ(missing.out, "attach: error 0x00000003 at step 1\n") << narrow(program);

        writeArea(area);
        ToolRun record4 = run(L"4 4", path);
        EXPECT_EQ(record4.exitCode, 0) << narrow(program) << record4.out;
        EXPECT_EQ(record4.out, "42\n") << narrow(program);
        ToolRun record1 = run(L"1 8", path);
        EXPECT_EQ(record1.out, "256\n") << narrow(program);
        // Record 1 holds 8 bytes, so asking for 4 must fail in the read, after a successful
        // attach.
        ToolRun mismatch = run(L"1 4", path);
        EXPECT_EQ(mismatch.exitCode, 1) << narrow(program);
        EXPECT_EQ(mismatch.out, "read: error 0x20000108 at step 3\n") << narrow(program);
        // Removes the area again so that the next program's first run also finds nothing to attach
        // to.
        deleteTree(sandbox.dataFolder());
    }
}

TEST_F(InstalledPackage, InstalledToolNamesTheInstalledDll) {
    const std::wstring bin = folderFromEnvironment(L"TQ_PACKAGE_BIN");
    ToolRun r = run(L"--version", bin + L"\\tqzepctl.exe");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "tqzepctl 1.0.0\nTQZEPManagerLib.dll 1.0.0.0 " + narrow(bin) +
                         "\\TQZEPManagerLib.dll\n");
}

} // namespace
} // namespace tqtest
