// GetSoftLumoIpStackPresence: the running stack's claim, which the system
// releases when the stack's process ends, however it ends.
#include <gtest/gtest.h>

#include "dll_fixture.h"
#include "support/child_process.h"

namespace tqtest {
namespace {

class StackPresence : public DllTest {
  protected:
    Outcome presence() {
        auto query =
            reinterpret_cast<PFN_GetSoftLumoIpStackPresence>(reinterpret_cast<void*>(GetProcAddress(
                GetModuleHandleW(L"TQZEPManagerLib.dll"), "GetSoftLumoIpStackPresence")));
        EXPECT_NE(query, nullptr) << "GetSoftLumoIpStackPresence is not exported";
        return query ? outcome(query()) : Outcome{99, 99, 99};
    }

    // Record 64 read through the read export (attaches and detaches).
    std::string functionState() {
        EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, 1}));
        char text[64] = {};
        Outcome read = outcome(dll.read(64, 4, TQZEP_FORMAT_DECIMAL, text, sizeof text));
        EXPECT_EQ(read, (Outcome{4, 0, 3}));
        dll.detach();
        return text;
    }

    std::wstring stackArgs(const NamedEvent& ready, const std::wstring& stopEvent) {
        return L"--interval 10 --ready-event " + ready.name() + L" --stop-event " + stopEvent;
    }
};

TEST_F(StackPresence, HeldWhileTheStackRunsAndGoneWhenItIsKilled) {
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"),
                       stackArgs(ready, uniqueObjectName(L"stack-stop")));
    ASSERT_TRUE(stack.waitFor(ready));
    EXPECT_EQ(presence(), (Outcome{1, 0, 13}));
    // Attached or not, the same answer.
    ASSERT_EQ(outcome(dll.attach()), (Outcome{0, 0, 1}));
    EXPECT_EQ(presence(), (Outcome{1, 0, 13}));
    dll.detach();

    stack.kill();
    EXPECT_EQ(presence(), (Outcome{0, 0, 13}));
    // The file still says running: only the claim tells that the stack is gone.
    EXPECT_NE(functionState(), "0");
}

TEST_F(StackPresence, ReleasedWhenTheStackStops) {
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    const std::wstring stopEvent = uniqueObjectName(L"stack-stop");
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), stackArgs(ready, stopEvent));
    ASSERT_TRUE(stack.waitFor(ready));
    ChildProcess stopper(siblingProgram(L"tqzep-stack.exe"), L"--stop --stop-event " + stopEvent);
    EXPECT_EQ(stopper.wait(), 0);
    EXPECT_EQ(stack.wait(), 0);
    EXPECT_EQ(presence(), (Outcome{0, 0, 13}));
    EXPECT_EQ(functionState(), "0");
}

TEST_F(StackPresence, NoAreaCannotBeTold) {
    // No data folder at all: the path is not found.
    EXPECT_EQ(presence(), (Outcome{0, 3, 13}));
    createFolders(folderOf(sandbox.backingFile()));
    EXPECT_EQ(presence(), (Outcome{0, 2, 13}));
}

TEST_F(StackPresence, AnAreaFileWithoutAStackIsNotHeld) {
    writeArea(std::vector<uint8_t>(1672, 0));
    EXPECT_EQ(presence(), (Outcome{0, 0, 13}));
}

} // namespace
} // namespace tqtest
