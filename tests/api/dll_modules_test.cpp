// What a host of the DLL loads: only what the load needs. The system DLLs that
// serve calls most hosts never make are loaded by those calls (see
// tests/util/delay_load_test.cpp), not by the load, an attach, a read or a
// detach. Seen from a fresh process that uses the real DLL alone.
#include <gtest/gtest.h>

#include "dll_fixture.h"
#include "support/area_file.h"
#include "support/child_process.h"

using namespace tqtest;

namespace {

class DllModules : public SandboxTest {};

TEST_F(DllModules, LoadAttachReadAndDetachLoadNoneOfTheDelayLoadedDlls) {
    writeFileBytes(sandbox.backingFile(), defaultArea());
    ChildProcess host(siblingProgram(L"dll_modules_host.exe"),
                      L"\"" + siblingProgram(L"TQZEPManagerLib.dll") + L"\"");
    ASSERT_TRUE(host.started());
    const long status = host.wait(60000);
    ASSERT_GE(status, 0) << "the host did not end";
    ASSERT_LT(status, 100) << "the host's step failed: " << status;
    const struct {
        long bit;
        const char* dll;
    } modules[] = {{1, "USER32"}, {2, "NETAPI32"}, {4, "SHELL32"}, {8, "IMAGEHLP"}};
    for (const auto& module : modules)
        EXPECT_EQ(status & module.bit, 0) << module.dll << " was loaded";
}

} // namespace
