// GetSoftLumoIpStackPresence and GetSoftLumoIpStackProcess: which process
// holds the status area, as the stack published it in its record file beside
// the backing file, believed only while that process runs and only for this
// backing file. What a reader can hold or make never shows a running stack,
// and no object under any name keeps one from being shown.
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
    StackProcess lastProcess() {
        auto query = dllExport<PFN_GetSoftLumoIpStackLastProcess>("GetSoftLumoIpStackLastProcess");
        StackProcess shown;
        if (query)
            shown.outcome = outcome(query(&shown.id, &shown.start));
        return shown;
    }
    // The exports name this process as the running stack.
    void expectRunning(const ChildProcess& stack) {
        EXPECT_EQ(presence(), (Outcome{1, 0, 13}));
        const StackProcess shown = process();
        EXPECT_EQ(shown.outcome, (Outcome{1, 0, 14}));
        EXPECT_EQ(shown.id, GetProcessId(stack.handle()));
        EXPECT_EQ(shown.start, creationTime(stack.handle()));
        const StackProcess last = lastProcess();
        EXPECT_EQ(last.outcome, (Outcome{1, 0, 15})) << "the record's process runs";
        EXPECT_EQ(last.id, GetProcessId(stack.handle()));
        EXPECT_EQ(last.start, creationTime(stack.handle()));
    }
    // lastNamed: the record still names that ended process.
    void expectNoStack(const ChildProcess* lastNamed = nullptr) {
        EXPECT_EQ(presence(), (Outcome{0, 0, 13}));
        const StackProcess shown = process();
        EXPECT_EQ(shown.outcome, (Outcome{0, 0, 14}));
        EXPECT_EQ(shown.id, 0u);
        EXPECT_EQ(shown.start, 0u);
        const StackProcess last = lastProcess();
        EXPECT_EQ(last.outcome, (Outcome{lastNamed != nullptr ? 2u : 0u, 0, 15}));
        EXPECT_EQ(last.id, lastNamed != nullptr ? GetProcessId(lastNamed->handle()) : 0u);
        EXPECT_EQ(last.start, lastNamed != nullptr ? creationTime(lastNamed->handle()) : 0u);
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

    std::wstring recordFile() { return sandbox.dataFolder() + L"\\zep_stack.record"; }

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

    stack.kill();          // its handle stays open here: the ended process is still known
    expectNoStack(&stack); // its record still names it: the last process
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
    // Open as a reader opens it, shared for everything.
    tq::UniqueFile held(CreateFileW(recordFile().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(static_cast<bool>(held));
    first.kill();
    expectNoStack(&first); // its record names it still

    expectAStackToStartAndStop("the held record kept the stack from starting");
}

TEST_F(StackPresence, NoAreaCannotBeTold) {
    // No data folder at all: the path is not found.
    EXPECT_EQ(presence(), (Outcome{0, 3, 13}));
    EXPECT_EQ(process().outcome, (Outcome{0, 3, 14}));
    EXPECT_EQ(lastProcess().outcome, (Outcome{0, 3, 15}));
    createFolders(folderOf(sandbox.backingFile()));
    EXPECT_EQ(presence(), (Outcome{0, 2, 13}));
    EXPECT_EQ(process().outcome, (Outcome{0, 2, 14}));
    EXPECT_EQ(lastProcess().outcome, (Outcome{0, 2, 15}));
}

TEST_F(StackPresence, AnAreaFileWithoutAStackIsNotHeld) {
    writeArea(std::vector<uint8_t>(1672, 0));
    expectNoStack();
}

TEST_F(StackPresence, TheProcessQueriesNeedBothOutputs) {
    const struct {
        const char* name;
        int32_t step;
    } queries[] = {{"GetSoftLumoIpStackProcess", 14}, {"GetSoftLumoIpStackLastProcess", 15}};
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        auto query = dllExport<PFN_GetSoftLumoIpStackProcess>(q.name);
        ASSERT_NE(query, nullptr);
        uint32_t id = 7;
        uint64_t start = 7;
        EXPECT_EQ(outcome(query(nullptr, &start)), (Outcome{0, 0x2000010B, q.step}));
        EXPECT_EQ(outcome(query(&id, nullptr)), (Outcome{0, 0x2000010B, q.step}));
        EXPECT_EQ(outcome(query(nullptr, nullptr)), (Outcome{0, 0x2000010B, q.step}));
        EXPECT_EQ(id, 7u);
        EXPECT_EQ(start, 7u);
    }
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

// A record file naming a live process (the one that wrote it) with its true
// start time: believed for this very file only. Here its writer is this
// test's own user, whom the owner rule trusts (who can only mislead itself);
// another account's record is refused by that rule (tests/shm).
TEST_F(StackPresence, ARecordIsBelievedOnlyForThisFile) {
    writeArea(defaultArea());
    const std::wstring otherFile = sandbox.root() + L"\\other-area.bin";
    writeFileBytes(otherFile, defaultArea());
    for (bool thisFile : {false, true}) {
        SCOPED_TRACE(thisFile ? "this file" : "another file");
        HeldRecord record(recordFile(), thisFile ? sandbox.backingFile() : otherFile);
        ASSERT_TRUE(record.ready());
        if (thisFile)
            expectRunning(record.process());
        else
            expectNoStack();
        EXPECT_EQ(record.stop(), 0);
        DeleteFileW(recordFile().c_str());
    }
}

// Any user may make an event, a mutex, a semaphore or a waitable timer under
// "Global\", a service also a section: under the name that stacks once
// published their process in, or under the area's own, none keeps a stack
// from starting or from being shown, and none is touched.
TEST_F(StackPresence, ObjectsUnderTheStacksNamesHideNoStack) {
    struct Case {
        const wchar_t* kind;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"event", L"Global\\lumo_stack_process"},     {L"mutex", L"Global\\lumo_stack_process"},
        {L"semaphore", L"Global\\lumo_stack_process"}, {L"timer", L"Global\\lumo_stack_process"},
        {L"section", L"Global\\lumo_stack_process"},   {L"event", L"Global\\lumo_shm_prvinfo"},
        {L"semaphore", L"Global\\lumo_shm_prvinfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(std::wstring(c.kind) + L" " + c.name));
        HeldObject planted(c.kind, c.name, L"O:LSD:(A;;GA;;;WD)");
        ASSERT_TRUE(planted.ready());
        expectAStackToStartAndStop("the planted object kept the stack from starting");
        EXPECT_EQ(planted.stop(), 0) << "the planted object was touched";
    }
}

} // namespace
} // namespace tqtest
