// The running logger, driven through the flat entries: what reaches the log
// file, the report checks, the writer's cycles, full queue and stop.
#include <gtest/gtest.h>

#include <process.h>

#include <atomic>
#include <thread>

#include "log/log_report.h"
#include "log/logger_manager.h"
#include "log_test_support.h"
#include "support/expected_names.h"
#include "support/foreign_owner.h"

namespace {

using tqtest::allLogLines;
using tqtest::linesWith;
using tqtest::messageOf;

// Runs the logger inside the test process and checks what ends up in its files. A test usually
// writes a configuration, calls log_start, reports, calls log_stop and then reads the lines back
// from disk. Reports go into a queue that a writer thread empties in cycles, and the stop writes
// what is left. Tests that depend on the timing of cycles call holdWriter before the start, let
// cycles run with step, and call releaseWriter before the stop. The flat entries and logger()
// share one logger, so its state carries over from one start to the next within a test.
constexpr uint64_t kCode = 0x0100FE6100000000ULL;

// Passes the message as an argument to "%s", so percent signs in it are plain text. The result 1
// means that the logger took the report, not that it is on disk or will be: a report discarded by
// a full queue also returns 1.
int report(const char* message, uint16_t level = kLevelInformation) {
    return log_report("logger_test.cpp", "report", 10, level, kCode, "%s", message);
}

// Everything of a line after its time stamp.
std::string afterTime(const std::string& line) {
    // The time stamp takes the first 23 characters. A shorter line is returned whole, so that it
    // shows up in the failure message.
    return line.size() > 23 ? line.substr(23) : line;
}

class Logger : public tqtest::LoggerTest {
  protected:
    // Reads the files as they are on disk, so records still in the queue or in the stream's buffer
    // are missing. Most tests therefore stop the logger first.
    std::vector<std::string> lines() const { return allLogLines(fileFolder()); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            out.push_back(messageOf(line));
        return out;
    }
};

TEST_F(Logger, DefaultStartWritesIntoTheLoggerFolder) {
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(log_is_running(), 1);
    // The file argument has folders in front; the expected line below keeps just the part after
    // the last backslash.
    EXPECT_EQ(log_report("C:\\work\\shm\\lumoShmAccessPrvInfo", "attach", 12, kLevelInformation,
                         kCode, "hello %d", 5),
              1);
    EXPECT_EQ(log_stop(), 1);
    EXPECT_EQ(log_is_running(), 0);

    std::vector<std::wstring> names = tqtest::filesIn(fileFolder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 23), L"TQLUMOLog_TQZEPManager_");
    // A name is the 23-character prefix, a time stamp of 17 digits such as 20240101000000000, and
    // ".log".
    EXPECT_EQ(names[0].size(), 23u + 17 + 4);
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(afterTime(all[0]), ", [Info ], FILE=lumoShmAccessPrvInfo, FUNC=attach, LINE=12, "
                                 "errorCode=0x0100fe6100000000, hello 5");
    // The queue is closed to reports once the logger has stopped; the call returns 0 and needs no
    // restart to be harmless to the caller.
    EXPECT_EQ(report("after the stop"), 0);
}

// The install step makes the product's folders; the logger makes at most its
// own folder in the log folder, and nothing at all where the product's
// folders are missing, nor a profile folder that does not exist.
TEST_F(Logger, StartMakesOnlyTheLoggersOwnFolder) {
    const std::wstring logFolder = L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log";
    const std::wstring loggerFolder = logFolder + L"\\TQZEPManager";
    const struct {
        const char* what;
        std::wstring profile;
        // An empty string makes the profile folder alone, and "-" makes nothing, not even the
        // profile.
        std::wstring existing; // made beforehand, below the profile
        // The expected result of log_start, and also of the report that follows it.
        int started;
    } cases[] = {
        {"the log folder exists", sandbox.root() + L"\\a\\ProgramData", logFolder, 1},
        {"the logger's folder exists too", sandbox.root() + L"\\b\\ProgramData", loggerFolder, 1},
        {"part of the chain exists", sandbox.root() + L"\\c\\ProgramData", L"\\Tessaly\\IA\\Quilon",
         0},
        {"nothing below the profile", sandbox.root() + L"\\d\\ProgramData", L"", 0},
        {"the profile folder is missing", sandbox.root() + L"\\e\\ProgramData", L"-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existing != L"-")
            tqtest::createFolders(c.profile + c.existing);
        // Taken after the preparation, so that a difference later can come only from the logger.
        const std::vector<std::wstring> before = tqtest::entriesBelow(sandbox.root());
        // Each case has a profile of its own, so folders made for one cannot help another. The
        // start reads the variable anew each time.
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", c.profile.c_str());
        ASSERT_EQ(log_start(), c.started);
        EXPECT_EQ(report(c.what), c.started);
        if (c.started) {
            ASSERT_EQ(log_stop(), 1);
            EXPECT_EQ(linesWith(allLogLines(c.profile + loggerFolder), c.what).size(), 1u);
        } else {
            EXPECT_EQ(log_is_running(), 0);
            EXPECT_EQ(tqtest::entriesBelow(sandbox.root()), before) << "something was made";
        }
    }
}

// A log folder that another account owns (made before the install step ran)
// is not logged into: nothing is made in it, and the error log says whose it is.
TEST_F(Logger, LogFolderAnotherAccountOwnsLeavesLoggingOff) {
    const std::wstring logFolder = sandbox.allUsersProfile() +
                                   L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log";
    tqtest::ForeignOwners owners;
    // The folder exists and is otherwise usable; the owner is the one thing that stands in the way
    // of the start.
    owners.own(logFolder);
    // The record names two folders: the logger's own one, which was refused, and its parent, whose
    // owner is the reason.
    const std::string record = "Log folder " + tqtest::narrow(logFolder) +
                               "\\TQZEPManager refused (its folder " + tqtest::narrow(logFolder) +
                               " has an untrusted owner " + tqtest::kForeignOwnerSid +
                               "): logging is off.";
    // Earlier runs may have left the same record, so one more than before is expected rather than
    // exactly one.
    const size_t before =
        linesWith(tqtest::crlfLines(tqtest::expected::kErrorLogPath), record).size();
    EXPECT_EQ(log_start(), 0);
    EXPECT_EQ(report("dropped"), 0);
    // Not even the logger's own TQZEPManager folder was made, so the owner is checked before
    // anything is created.
    EXPECT_EQ(tqtest::entriesBelow(logFolder), std::vector<std::wstring>{});
    EXPECT_EQ(linesWith(tqtest::crlfLines(tqtest::expected::kErrorLogPath), record).size(),
              before + 1)
        << record;
}

TEST_F(Logger, ReportChecks) {
    // Pairs on either side of the length limits: a file name of 255 and a function name of 1023
    // characters pass, and one character more is refused rather than cut.
    const std::string file255(255, 'f'), file256(256, 'f');
    const std::string fn1023(1023, 'g'), fn1024(1024, 'g');
    const struct {
        // Also sent as the message, so that the line of each case can be found in the log
        // afterwards.
        const char* what;
        const char* file;
        const char* function;
        int line;
        uint16_t level;
        int result;
        // Null where no line may appear. An empty string is different: the line is written with an
        // empty FILE, as for a path ending in a backslash.
        const char* recordedFile; // when written
    } cases[] = {
        {"level 2 passes", "a", "f", 1, kLevelInformation, 1, "a"},
        {"level 3 filtered", "b", "f", 1, kLevelDebug, 0, nullptr},
        {"line 0", "c", "f", 0, kLevelError, 0, nullptr},
        {"negative line", "d", "f", -3, kLevelError, 0, nullptr},
        {"empty file", "", "f", 1, kLevelError, 0, nullptr},
        {"null file", nullptr, "f", 1, kLevelError, 0, nullptr},
        {"null function", "e", nullptr, 1, kLevelError, 0, nullptr},
        {"empty function", "e", "", 1, kLevelError, 0, nullptr},
        {"file of 255", file255.c_str(), "f", 1, kLevelError, 1, file255.c_str()},
        {"file of 256", file256.c_str(), "f", 1, kLevelError, 0, nullptr},
        {"function of 1023", "h", fn1023.c_str(), 1, kLevelError, 1, "h"},
        {"function of 1024", "i", fn1024.c_str(), 1, kLevelError, 0, nullptr},
        {"folders cut", "C:\\work\\shm\\x", "f", 1, kLevelWarning, 1, "x"},
        {"forward slashes kept", "shm/x", "f", 1, kLevelWarning, 1, "shm/x"},
        {"trailing backslash", "C:\\work\\", "f", 1, kLevelWarning, 1, ""},
    };
    ASSERT_EQ(log_start(), 1);
    for (const auto& c : cases)
        EXPECT_EQ(log_report(c.file, c.function, c.line, c.level, 0, "%s", c.what), c.result)
            << c.what;
    // Kept out of the table because the loop passes a fixed format.
    EXPECT_EQ(log_report("j", "f", 1, kLevelError, 0, nullptr), 0) << "null format";
    ASSERT_EQ(log_stop(), 1);

    std::vector<std::string> all = lines();
    for (const auto& c : cases) {
        // The ", " in front ties the match to the start of the message, which follows the
        // errorCode part of the line.
        std::vector<std::string> found = linesWith(all, std::string(", ") + c.what);
        if (!c.recordedFile) {
            EXPECT_TRUE(found.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_NE(found[0].find(std::string("FILE=") + c.recordedFile + ", FUNC="),
                  std::string::npos)
            << c.what;
    }
    // Six cases expect the result 1. The total also rules out extra lines, such as one for the
    // null format.
    EXPECT_EQ(all.size(), 6u);
}

TEST_F(Logger, ConfiguredLevelZeroWritesOnlyErrors) {
    // A report passes when its level is not above the configured one, so at 0 errors remain and
    // warnings are refused with 0.
    tqtest::writeLoggerConfig(sandbox, {"log_level=0"});
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("error", kLevelError), 1);
    EXPECT_EQ(report("warning", kLevelWarning), 0);
    ASSERT_EQ(log_stop(), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"error"});
}

TEST_F(Logger, MessageIsCutAndLineBreaksBecomeSpaces) {
    ASSERT_EQ(log_start(), 1);
    // Longer than the message limit: 2047 of the 3000 characters are written, and the report still
    // counts as taken.
    std::string long3000(3000, 'm');
    EXPECT_EQ(report(long3000.c_str()), 1);
    // CR and LF are replaced one by one, so the pair becomes two spaces. This keeps a record on
    // one line, which reading the log line by line relies on.
    EXPECT_EQ(report("a\r\nb"), 1);
    EXPECT_EQ(report("100% done"), 1);
    // "%c" with 0 puts a zero byte in the middle of the formatted text; the "b" behind it is lost.
    EXPECT_EQ(log_report("logger_test.cpp", "report", 10, kLevelInformation, kCode, "a%cb", 0), 1);
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = messages();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], std::string(2047, 'm'));
    EXPECT_EQ(all[1], "a  b");
    EXPECT_EQ(all[2], "100% done");
    EXPECT_EQ(all[3], "a") << "a zero byte ends the message; none is written";
}

TEST_F(Logger, ReportsKeepTheLastErrorValue) {
    // An arbitrary value that the calls must leave alone. Code that logs between a failed system
    // call and its GetLastError depends on this, so the test covers calls without a logger, a
    // report that is taken, one that is filtered, and a flush.
    SetLastError(1234);
    EXPECT_EQ(report("no logger yet"), 0);
    EXPECT_EQ(GetLastError(), 1234u);
    EXPECT_EQ(log_flush(), 0);
    EXPECT_EQ(GetLastError(), 1234u);
    ASSERT_EQ(log_start(), 1);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(report("written"), 1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(report("filtered", kLevelTrace), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(log_flush(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Logger, ReportBeforeTheStartIsNeverWritten) {
    // Reports made before the start are dropped and not kept for later, so the file holds "after"
    // alone.
    EXPECT_EQ(report("before"), 0);
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("after"), 1);
    ASSERT_EQ(log_stop(), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"after"});
}

TEST_F(Logger, SecondStartWritesTheWarningWhateverTheLevel) {
    // Level 0 would filter an ordinary warning, so the line found below proves that this one
    // bypasses the level check.
    tqtest::writeLoggerConfig(sandbox, {"log_level=0"});
    ASSERT_EQ(log_start(), 1);
    // Returns 1 although the logger already runs; the second call leaves a warning in the log
    // instead of failing.
    EXPECT_EQ(log_start(), 1);
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 1u);
    // The whole text after the time is compared literally, including the function name and
    // LINE=57, so a change to any part of this record must be made here too.
    EXPECT_EQ(afterTime(all[0]),
              ", [Warn ], FILE=TQLUMOLoggerManager, FUNC=TQLUMOLoggerManager::initialize, LINE=57, "
              "errorCode=0x1100fe6200000002, "
              "***** TQLUMOLoggerManager::initialize() is already called!! *****");
}

TEST_F(Logger, StopOfAStoppedLoggerReturnsZero) {
    // Holds both before the first start and after a completed stop.
    EXPECT_EQ(log_stop(), 0);
    ASSERT_EQ(log_start(), 1);
    ASSERT_EQ(log_stop(), 1);
    EXPECT_EQ(log_stop(), 0);
}

TEST_F(Logger, RestartContinuesTheFileAndReadsTheSettingsAgain) {
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("first run"), 1);
    ASSERT_EQ(log_stop(), 1);
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("second run"), 1);
    ASSERT_EQ(log_stop(), 1);
    // The second start appended to the file of the first instead of making a new one.
    EXPECT_EQ(tqtest::filesIn(fileFolder()).size(), 1u);
    EXPECT_EQ(messages(), (std::vector<std::string>{"first run", "second run"}));

    // Settings are read at each start, so the new base takes effect now. No file with that base
    // exists yet, so a new one is begun and the two earlier lines stay in the old file.
    tqtest::writeLoggerConfig(sandbox, {"log_file_name_base=Custom"});
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("third run"), 1);
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::wstring> custom = tqtest::filesIn(fileFolder(), L"Custom_TQZEPManager_*.log");
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(tqtest::crlfLines(fileFolder() + L"\\" + custom[0]).size(), 1u);
}

// A file-name base that climbs out of the logger's folder, as a planted
// "tqlumolog.cfg" could set it: no file opened or made there is the one its
// path names, so the start fails and nothing is made outside the folder.
TEST_F(Logger, FileNameBaseThatLeavesTheFolderLeavesLoggingOff) {
    const std::wstring common =
        sandbox.allUsersProfile() + L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common";
    // The logger's folder is made beforehand, so the start cannot fail for want of it.
    tqtest::createFolders(common + L"\\Log\\TQZEPManager");
    // Two steps up from Common\Log\TQZEPManager lead to Common, so this is the file the logger
    // would find and continue if it followed the base.
    tqtest::writeFileText(common + L"\\escaped_TQZEPManager_20240101000000000.log", "kept\r\n");
    tqtest::writeLoggerConfig(sandbox, {"log_file_name_base=..\\..\\escaped"});
    EXPECT_EQ(log_start(), 0);
    EXPECT_EQ(log_is_running(), 0);
    EXPECT_EQ(tqtest::filesIn(common),
              std::vector<std::wstring>{L"escaped_TQZEPManager_20240101000000000.log"});
    // The bytes are compared as well as the names, since appending to the planted file would leave
    // the list of files unchanged.
    EXPECT_EQ(tqtest::readFileBytes(common + L"\\escaped_TQZEPManager_20240101000000000.log"),
              (std::vector<uint8_t>{'k', 'e', 'p', 't', '\r', '\n'}));
    EXPECT_EQ(tqtest::filesIn(common + L"\\Log\\TQZEPManager"), std::vector<std::wstring>{});
}

TEST_F(Logger, FailedStartsLeaveLoggingOffAndReleaseWhatTheyMade) {
    // Compared after both failed starts, so a handle left open by either one shows.
    const unsigned handlesBefore = tqtest::openHandleCount();
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr);
    EXPECT_EQ(log_start(), 0);
    EXPECT_EQ(log_is_running(), 0);
    EXPECT_EQ(report("dropped"), 0);

    // The log file folder would reach the path limit: the start gets as far
    // as making its events before it fails.
    std::wstring profile = sandbox.allUsersProfile() + L"\\" + std::wstring(120, L'p');
    // Pads the profile until its length plus 69 reaches 260, that is, to at least 191 characters.
    while (profile.size() + 69 < 260)
        profile += L'p';
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str());
    EXPECT_EQ(log_start(), 0);
    EXPECT_EQ(log_is_running(), 0);
    EXPECT_EQ(tqtest::openHandleCount(), handlesBefore);

    // With a usable profile the next start works, so the failures left nothing behind that blocks
    // it.
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    EXPECT_EQ(log_start(), 1);
}

TEST_F(Logger, FullQueueCountsTheLossAndReportsItWhenTheTimerIsDue) {
    tqtest::writeLoggerConfig(sandbox, {"queue_max=3"});
    // Called before the start, so that the writer takes no cycle before step() and the queue fills
    // in a known way.
    holdWriter();
    logger().writerSeam().filledupReportPeriod = 0; // due at once
    ASSERT_EQ(log_start(), 1);
    // The queue has room for three. The fourth report returns 1 as well although it is discarded;
    // the caller learns nothing of the loss, which is why the writer has to report it.
    for (const char* m : {"r1", "r2", "r3", "r4 refused"})
        EXPECT_EQ(report(m), 1) << m;
    step(); // writes r1 to r3, then the loss: the timer is due
    EXPECT_EQ(report("r5"), 1);
    releaseWriter();
    ASSERT_EQ(log_stop(), 1);

    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(messageOf(all[0]), "r1");
    EXPECT_EQ(messageOf(all[2]), "r3");
    // The number of lost records is counted, but "60 [s]" is part of the text: it appears even
    // though this test sets the period to 0.
    EXPECT_EQ(
        afterTime(all[3]),
        ", [Warn ], FILE=TQLUMOLogger, FUNC=TQLUMOLogger::writeFilledupLog, LINE=600, "
        "errorCode=0x1100fe6200000001, ***** Log buffer queue is filld up!! *****,  The logger "
        "threw away 1 log(s) in the recent 60 [s].");
    EXPECT_EQ(messageOf(all[4]), "r5");
}

TEST_F(Logger, LossBeforeTheTimerIsDueIsReportedAtTheStop) {
    tqtest::writeLoggerConfig(sandbox, {"queue_max=3"});
    holdWriter(); // the 60-second period stays
    ASSERT_EQ(log_start(), 1);
    // Three records fit and two are discarded, so the count reported at the end is 2.
    for (const char* m : {"r1", "r2", "r3", "r4 refused", "r5 refused"})
        EXPECT_EQ(report(m), 1) << m;
    step();
    EXPECT_EQ(report("r6"), 1);
    releaseWriter();
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = messages();
    ASSERT_EQ(all.size(), 5u);
    // The cycle run by step() wrote r1 to r3 without a loss line, as the period was not over. The
    // loss stays counted and follows r6, the last record, at the stop.
    EXPECT_EQ(all[3], "r6");
    EXPECT_EQ(all[4], "***** Log buffer queue is filld up!! *****,  The logger threw away 2 log(s) "
                      "in the recent 60 [s].");
}

TEST_F(Logger, NoLossNoFilledUpLine) {
    holdWriter();
    // With the timer due at once, the data cycle, the flush cycle and the stop could each write a
    // loss line; none may, because nothing was lost.
    logger().writerSeam().filledupReportPeriod = 0;
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("one"), 1);
    step();
    EXPECT_NE(log_flush(), 0);
    step();
    releaseWriter();
    ASSERT_EQ(log_stop(), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"one"});
}

TEST_F(Logger, FlushRequestWithAnEmptyQueueFlushesAndWritesNothing) {
    holdWriter();
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(report("buffered"), 1);
    step(); // a data cycle writes into the stream's buffer, no flush
    // The record has left the queue, but the file on disk is still empty. This shows that the
    // flush below, and not the data cycle, is what makes it visible.
    EXPECT_TRUE(lines().empty());
    EXPECT_NE(log_flush(), 0);
    step();
    // Read while the logger still runs, so the text cannot have come from the final flush of a
    // stop.
    EXPECT_EQ(messages(), std::vector<std::string>{"buffered"});
}

TEST_F(Logger, StopWritesAtMostQueueMaxRecords) {
    tqtest::writeLoggerConfig(sandbox, {"queue_max=3"});
    ASSERT_EQ(log_start(), 1);
    // Only a direct push can put more than queue_max records in the queue;
    // the writer is not woken for them and takes them at the stop.
    for (const char* m : {"q1", "q2", "q3", "q4", "q5"}) {
        TQLUMOLogRecord::Fields fields{{}, "TQZEPManager", "f", "g", 1, 2, 0, m};
        GetLocalTime(&fields.time);
        // The limit is an argument of push, so passing 100 gets around the configured 3 and lets
        // five records in.
        ASSERT_EQ(logger().queue().push(TQLUMOLogRecord::create(fields), 100),
                  TQLUMOLogQueue::PushResult::Queued);
    }
    ASSERT_EQ(log_stop(), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"q1", "q2", "q3"}));
    // The stop empties the queue as well: q4 and q5 are dropped and do not turn up after a later
    // start.
    EXPECT_EQ(logger().queue().count(), 0u);
}

TEST_F(Logger, RotationTakesAStepOfTheDrainPassAndTheNextCycleComesAtOnce) {
    // A line of this test is 112 bytes: 23 for the time, 87 for the rest and 2 for the line end.
    // After r1 the file is below 200 bytes, and after r2 it is at 224.
    tqtest::writeLoggerConfig(sandbox, {"rotate_size=200"});
    holdWriter();
    ASSERT_EQ(log_start(), 1);
    for (const char* m : {"r1", "r2", "r3", "r4"})
        EXPECT_EQ(report(m), 1);
    step(); // four steps: r1, r2 (now above 200 bytes), rotation, r3
    // The pass has as many steps as there were records, and the rotation used one of them, so r4
    // is left over.
    EXPECT_EQ(logger().queue().count(), 1u);
    // No report and no time-out (60 s) needed: the writer takes its next
    // cycle by itself and writes the record the rotation held back.
    step();
    EXPECT_EQ(logger().queue().count(), 0u);
    releaseWriter();
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::wstring> names = tqtest::filesIn(fileFolder());
    // The second file also reaches 224 bytes, but no line follows, so no third file is begun.
    ASSERT_EQ(names.size(), 2u);
    std::vector<std::string> first = tqtest::crlfLines(fileFolder() + L"\\" + names[0]);
    std::vector<std::string> second = tqtest::crlfLines(fileFolder() + L"\\" + names[1]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(messageOf(first[1]), "r2");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(messageOf(second[0]), "r3");
    EXPECT_EQ(messageOf(second[1]), "r4");
}

// A continued file at or above rotate_size is rotated before its first line;
// one byte below, the line goes into it.
TEST_F(Logger, ContinuedFileAtTheRotateSizeIsRotatedBeforeTheFirstLine) {
    const struct {
        // Bytes in the file before the start, set against a rotate_size of 200.
        size_t size;
        bool rotated;
    } cases[] = {{199, false}, {200, true}, {300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        tqtest::writeLoggerConfig(sandbox, {"rotate_size=200"});
        // Its date puts it before any file made now, so after a rotation names[0] is this file and
        // names[1] the new one.
        const std::wstring old = fileFolder() + L"\\TQLUMOLog_TQZEPManager_20240101000000000.log";
        tqtest::writeFileText(old, std::string(c.size, 'o'));
        ASSERT_EQ(log_start(), 1);
        EXPECT_EQ(report("fresh"), 1);
        ASSERT_EQ(log_stop(), 1);
        std::vector<std::wstring> names = tqtest::filesIn(fileFolder());
        if (c.rotated) {
            // The old file kept its size, so the rotation came before the line was written and not
            // after it.
            EXPECT_EQ(tqtest::readFileBytes(old).size(), c.size);
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(tqtest::crlfLines(fileFolder() + L"\\" + names[1]).size(), 1u);
        } else {
            EXPECT_GT(tqtest::readFileBytes(old).size(), c.size);
            EXPECT_EQ(names,
                      std::vector<std::wstring>{L"TQLUMOLog_TQZEPManager_20240101000000000.log"});
        }
        // Without this the next case would find the files of this one, and a newer file than the
        // prepared one could be continued.
        for (const std::wstring& name : names)
            DeleteFileW((fileFolder() + L"\\" + name).c_str());
    }
}

TEST_F(Logger, ConcurrentReportsWakeTheWriterForEveryRecord) {
    ASSERT_EQ(log_start(), 1);
    // 8 * 500 = 4000 records stay far below the default queue_max of 50000, so no record may be
    // missing at the end.
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                log_report("logger_test.cpp", "worker", 1, kLevelInformation, 0, "t%d n%d", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Without a lost wake-up the writer empties the queue long before its
    // 60-second time-out would.
    ULONGLONG deadline = GetTickCount64() + 20000;
    // The queue must run empty before the stop, because the stop drains it too and would hide a
    // lost wake-up.
    while (logger().queue().count() != 0 && GetTickCount64() < deadline)
        Sleep(5);
    EXPECT_EQ(logger().queue().count(), 0u);
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = messages();
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string& m : all) {
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(m.c_str(), "t%d n%d", &t, &i), 2) << m;
        // Order is promised within a thread, not between threads: next[t] holds the number
        // expected next from thread t, so a gap, a repeat or a swap fails here.
        EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
}

// "t<thread> n<number>" from each of threads threads at once, each making
// each reports; how many log_report took.
int reportFromThreads(int threads, int each) {
    // Adds up the results of log_report, each 1 for a report taken. It is atomic because all
    // workers add to it at once.
    std::atomic<int> taken{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, each, &taken] {
            for (int i = 0; i < each; ++i)
                taken += log_report("logger_test.cpp", "worker", 1, kLevelInformation, 0, "t%d n%d",
                                    t, i);
        });
    for (std::thread& worker : workers)
        worker.join();
    // Read after the joins, so the total is complete.
    return taken.load();
}

// Many threads against a full queue: every report is taken (1), the queue
// keeps exactly queue_max of them, and every other one is counted once.
TEST_F(Logger, FullQueueFromManyThreadsCountsEveryDiscardExactly) {
    tqtest::writeLoggerConfig(sandbox, {"queue_max=50"});
    holdWriter();
    ASSERT_EQ(log_start(), 1);
    // 4 * 40 = 160 reports against room for 50 leave 110 to be discarded, the number expected in
    // the loss line.
    constexpr int kThreads = 4, kEach = 40;
    EXPECT_EQ(reportFromThreads(kThreads, kEach), kThreads * kEach) << "every report is taken";
    // Exact because the writer is held: nothing leaves the queue while the threads report.
    EXPECT_EQ(logger().queue().count(), 50u);
    step(); // writes the 50; the 60-second timer is not due
    releaseWriter();
    ASSERT_EQ(log_stop(), 1);
    std::vector<std::string> all = messages();
    // The 50 records that were kept and one line for the loss, written at the stop.
    ASSERT_EQ(all.size(), 51u);
    EXPECT_EQ(all[50], "***** Log buffer queue is filld up!! *****,  The logger threw away 110 "
                       "log(s) in the recent 60 [s].");
}

// Reports from several threads while the writer drains and rotates: every
// record that was taken is written once, in each thread's order, and every
// file but the newest ends at most one line above rotate_size.
TEST_F(Logger, RunUnderLoadWithRotationsLosesNothingItAccepted) {
    // The limits are set so that neither discarding nor deleting can remove a line: 12000 records
    // fit into a queue of 100000, and 1000 files are kept.
    tqtest::writeLoggerConfig(sandbox,
                              {"rotate_size=20000", "rotate_generation=1000", "queue_max=100000"});
    ASSERT_EQ(log_start(), 1);
    constexpr int kThreads = 4, kEach = 3000;
    EXPECT_EQ(reportFromThreads(kThreads, kEach), kThreads * kEach) << "every report is taken";
    ULONGLONG deadline = GetTickCount64() + 20000;
    // Waits for the writer to catch up. The deadline keeps a stuck writer from hanging the test.
    while (logger().queue().count() != 0 && GetTickCount64() < deadline)
        Sleep(5);
    ASSERT_EQ(log_stop(), 1);

    std::vector<std::string> all = messages();
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)) << "no loss, no filled-up line";
    std::vector<int> next(kThreads, 0);
    for (const std::string& m : all) {
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(m.c_str(), "t%d n%d", &t, &i), 2) << m;
        // The lines are read file after file, so unbroken numbers also show that no record was
        // lost or moved at a rotation.
        ASSERT_EQ(i, next[t]++) << "thread " << t;
    }
    std::vector<std::wstring> names = tqtest::filesIn(fileFolder());
    ASSERT_GT(names.size(), 10u);
    // Leaves out the newest file, which may end at any size.
    for (size_t f = 0; f + 1 < names.size(); ++f) {
        std::vector<uint8_t> bytes = tqtest::readFileBytes(fileFolder() + L"\\" + names[f]);
        EXPECT_GE(bytes.size(), 20000u) << "rotated below rotate_size";
        // The longest line here, with a message like "t3 n2999", takes 117 bytes with its line
        // end. As a file is rotated once it has reached 20000, it ends less than 120 bytes above
        // that.
        EXPECT_LT(bytes.size(), 20000u + 120u) << "more than one line above rotate_size";
    }
}

} // namespace
