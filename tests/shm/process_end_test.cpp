// A failed release that must not leave a record locked or a handle undefined
// ends the process with status 1, after its last lines reached the log file.
#include "area_fixture.h"

#include "support/event_recorder.h"
#include "support/log_files.h"

using namespace tqtest;

namespace {

// The fatal ending is also an event of the Application log, seen here
// through its seam: error type, the message table's first event, the
// process, its program and the error that led there (6, the handle).
TEST(ProcessEnd, FailedHandleCloseEndsTheProcessWithStatusOneAndAnEvent) {
    Sandbox sandbox;
    const std::wstring events = sandbox.root() + L"\\events.txt";
    ChildProcess peer(siblingProgram(L"shm_peer.exe"), L"fatal-close \"" + events + L"\"");
    const DWORD pid = peer.processId();
    EXPECT_EQ(peer.wait(), 1);
    const std::vector<RecordedEvent> reported = readRecordedEvents(events);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].type, 1); // EVENTLOG_ERROR_TYPE
    EXPECT_EQ(reported[0].id, 0xC0000001u);
    ASSERT_EQ(reported[0].inserts.size(), 3u);
    EXPECT_EQ(reported[0].inserts[0], std::to_wstring(pid));
    EXPECT_EQ(reported[0].inserts[1], siblingProgram(L"shm_peer.exe"));
    EXPECT_EQ(reported[0].inserts[2], L"error 6");
}

// The line of a report whose low code half is the system's own error.
bool isLine(const std::string& line, const char* function, const char* high, const char* text) {
    const std::string head = std::string("[Error], FILE=lumoShmAccessPrvInfo, FUNC=") + function +
                             ", errorCode=0x" + high;
    const std::string tail = std::string(", ") + text;
    return line.size() == head.size() + 8 + tail.size() &&
           line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// The log of a process that a failed unlock ended: the unlock's failure, the
// operation's own line for it, and the fatal end, last and in that order.
void expectFatalUnlockEnding(const Sandbox& sandbox, const char* function, const char* message) {
    std::vector<std::string> lines;
    for (const std::string& line : productLogLines(sandbox))
        lines.push_back(withoutTimeAndLine(line));
    ASSERT_GE(lines.size(), 3u);
    const size_t n = lines.size();
    EXPECT_TRUE(isLine(lines[n - 3], "shm_unlock_file", "1100fee1", "UnlockFileEx failed"))
        << lines[n - 3];
    EXPECT_TRUE(isLine(lines[n - 2], function, "1100fe61", message)) << lines[n - 2];
    EXPECT_TRUE(isLine(lines[n - 1], "fatal_termination", "1100fe61", "Fatal error happened"))
        << lines[n - 1];
}

TEST_F(AreaTest, FailedUnlockEndsTheProcessWithStatusOneAndItsLinesLogged) {
    writeDefaultArea();
    ChildProcess peer(siblingProgram(L"shm_peer.exe"), L"fatal-unlock");
    ASSERT_EQ(peer.wait(), 1) << "3: no unlock failed; others: a step of the peer failed";
    expectFatalUnlockEnding(sandbox, "write_default_value",
                            "Could not unlock a shared memory (all)");
}

// The unlock after one record's read, write or state update fails because
// another thread of the peer released that lock through the same handle.
TEST(ProcessEnd, FailedRecordUnlockEndsTheProcessWithStatusOneAndItsLinesLogged) {
    const struct {
        const wchar_t* operation;
        const char* function;
        const char* message;
    } cases[] = {
        {L"read", "read_data_from_softlumoip_info_area",
         "Could not unlock a shared memory. record=10"},
        {L"write", "write_data_to_softlumoip_info_area",
         "Could not unlock a shared memory. record=10"},
        {L"state", "set_lumo_state_softlumoip_info_area",
         "Could not unlock a shared memory (state)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Sandbox sandbox; // a log of its own for each case
        writeFileBytes(sandbox.backingFile(), defaultArea());
        ChildProcess peer(siblingProgram(L"shm_peer.exe"),
                          std::wstring(L"steal-unlock ") + c.operation);
        ASSERT_EQ(peer.wait(), 1) << "3: no unlock failed; others: a step of the peer failed";
        expectFatalUnlockEnding(sandbox, c.function, c.message);
    }
}

} // namespace
