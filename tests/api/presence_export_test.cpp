// GetSoftLumoIpStackPresence and GetSoftLumoIpStackProcess: which process
// holds the status area, as the stack published it, believed only while that
// process runs and only when a trusted account made the record for this
// backing file. What a reader can hold or make never shows a running stack.
#include <gtest/gtest.h>

#include "dll_fixture.h"
#include "support/area_file.h"
#include "support/child_process.h"
#include "support/steered_process.h"

namespace tqtest {
namespace {

struct StackProcess {
    Outcome outcome;
    uint32_t id = 99;
    uint64_t start = 99;
};

uint64_t creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    EXPECT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
    return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

class StackPresence : public DllTest {
  protected:
    template <typename Export> Export dllExport(const char* name) {
        auto found = reinterpret_cast<Export>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"TQZEPManagerLib.dll"), name)));
        EXPECT_NE(found, nullptr) << name << " is not exported";
        return found;
    }
    Outcome presence() {
        auto query = dllExport<PFN_GetSoftLumoIpStackPresence>("GetSoftLumoIpStackPresence");
        return query ? outcome(query()) : Outcome{99, 99, 99};
    }
    StackProcess process() {
        auto query = dllExport<PFN_GetSoftLumoIpStackProcess>("GetSoftLumoIpStackProcess");
        StackProcess shown;
        if (query)
            shown.outcome = outcome(query(&shown.id, &shown.start));
        return shown;
    }
    // Both exports name this process as the running stack.
    void expectRunning(const ChildProcess& stack) {
        EXPECT_EQ(presence(), (Outcome{1, 0, 13}));
        const StackProcess shown = process();
        EXPECT_EQ(shown.outcome, (Outcome{1, 0, 14}));
        EXPECT_EQ(shown.id, GetProcessId(stack.handle()));
        EXPECT_EQ(shown.start, creationTime(stack.handle()));
    }
    void expectNoStack() {
        EXPECT_EQ(presence(), (Outcome{0, 0, 13}));
        const StackProcess shown = process();
        EXPECT_EQ(shown.outcome, (Outcome{0, 0, 14}));
        EXPECT_EQ(shown.id, 0u);
        EXPECT_EQ(shown.start, 0u);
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
    // A stack starts, both exports name it, it stops as asked, and then
    // both show none.
    void expectAStackToStartAndStop(const char* ifNotStarted) {
        NamedEvent ready(uniqueObjectName(L"stack-ready"));
        const std::wstring stopEvent = uniqueObjectName(L"stack-stop");
        ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), stackArgs(ready, stopEvent));
        ASSERT_TRUE(stack.waitFor(ready)) << ifNotStarted;
        expectRunning(stack);
        ChildProcess stopper(siblingProgram(L"tqzep-stack.exe"),
                             L"--stop --stop-event " + stopEvent);
        EXPECT_EQ(stopper.wait(), 0);
        EXPECT_EQ(stack.wait(), 0);
        expectNoStack();
    }
};

TEST_F(StackPresence, HeldWhileTheStackRunsAndGoneWhenItIsKilled) {
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"),
                       stackArgs(ready, uniqueObjectName(L"stack-stop")));
    ASSERT_TRUE(stack.waitFor(ready));
    expectRunning(stack);
    // Attached or not, the same answer.
    ASSERT_EQ(outcome(dll.attach()), (Outcome{0, 0, 1}));
    expectRunning(stack);
    dll.detach();

    stack.kill(); // its handle stays open here: the ended process is still known
    expectNoStack();
    // The file still says running: only the record's process tells that the stack is gone.
    EXPECT_NE(functionState(), "0");
}

TEST_F(StackPresence, ReleasedWhenTheStackStops) {
    expectAStackToStartAndStop("the stack did not start");
    EXPECT_EQ(functionState(), "0");
}

// A tool that keeps the record open (and the area attached) across a killed
// stack sees no stack until the next one starts, and then that one.
TEST_F(StackPresence, ARestartedStackIsShownWhileAToolHoldsTheRecord) {
    NamedEvent firstReady(uniqueObjectName(L"stack-ready"));
    ChildProcess first(siblingProgram(L"tqzep-stack.exe"),
                       stackArgs(firstReady, uniqueObjectName(L"stack-stop")));
    ASSERT_TRUE(first.waitFor(firstReady));
    ASSERT_EQ(outcome(dll.attach()), (Outcome{0, 0, 1}));
    tq::UniqueHandle held(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\lumo_stack_process"));
    ASSERT_TRUE(static_cast<bool>(held));
    first.kill();
    expectNoStack();

    expectAStackToStartAndStop("the held record kept the stack from starting");
}

TEST_F(StackPresence, NoAreaCannotBeTold) {
    // No data folder at all: the path is not found.
    EXPECT_EQ(presence(), (Outcome{0, 3, 13}));
    EXPECT_EQ(process().outcome, (Outcome{0, 3, 14}));
    createFolders(folderOf(sandbox.backingFile()));
    EXPECT_EQ(presence(), (Outcome{0, 2, 13}));
    EXPECT_EQ(process().outcome, (Outcome{0, 2, 14}));
}

TEST_F(StackPresence, AnAreaFileWithoutAStackIsNotHeld) {
    writeArea(std::vector<uint8_t>(1672, 0));
    expectNoStack();
}

TEST_F(StackPresence, TheProcessQueryNeedsBothOutputs) {
    auto query = dllExport<PFN_GetSoftLumoIpStackProcess>("GetSoftLumoIpStackProcess");
    ASSERT_NE(query, nullptr);
    uint32_t id = 7;
    uint64_t start = 7;
    EXPECT_EQ(outcome(query(nullptr, &start)), (Outcome{0, 0x2000010B, 14}));
    EXPECT_EQ(outcome(query(&id, nullptr)), (Outcome{0, 0x2000010B, 14}));
    EXPECT_EQ(outcome(query(nullptr, nullptr)), (Outcome{0, 0x2000010B, 14}));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(start, 7u);
}

// A reader may lock any byte of the backing file, the one at 4 GiB that
// stacks once held as their claim among them: that shows no stack, and
// keeps none from starting.
TEST_F(StackPresence, AReaderHoldingTheOldClaimByteNeitherForgesNorBlocksAStack) {
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        writeArea(defaultArea());
        HeldByte reader(L"4294967296", exclusive);
        ASSERT_TRUE(reader.ready());
        expectNoStack();
        expectAStackToStartAndStop("the reader kept the stack from starting");
    }
}

// A record under the stack's record name, naming a live process (the one
// that made it) with its true start time as the stack of this very file: it
// is believed only when a trusted account made it, here this test's own
// user, who can only mislead itself.
TEST_F(StackPresence, ARecordIsBelievedOnlyFromATrustedAccountForThisFile) {
    writeArea(defaultArea());
    const std::wstring otherFile = sandbox.root() + L"\\other-area.bin";
    writeFileBytes(otherFile, defaultArea());
    struct Case {
        const char* what;
        const wchar_t* descriptor;
        bool thisFile;
        bool believed;
    };
    const Case cases[] = {
        {"LOCAL SERVICE's record", L"O:LSD:(A;;GA;;;WD)", true, false},
        {"Users' record", L"O:BUD:(A;;GA;;;WD)", true, false},
        {"SYSTEM's record that lets everyone write it", L"O:SYD:(A;;GA;;;BA)(A;;GW;;;WD)", true,
         false},
        {"own user's record of another file", L"O:selfD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)",
         false, false},
        {"own user's record of this file", L"O:selfD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldRecord record(c.descriptor, c.thisFile ? sandbox.backingFile() : otherFile);
        ASSERT_TRUE(record.ready());
        if (c.believed)
            expectRunning(record.process());
        else
            expectNoStack();
        EXPECT_EQ(record.stop(), 0);
    }
}

} // namespace
} // namespace tqtest
