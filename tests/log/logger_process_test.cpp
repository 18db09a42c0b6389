// The logger in processes of its own: a stop that runs out of time lasts
// until its writer ends, a first use from several threads at once starts it once, and two
// processes log into one folder at once, each into files of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "log_test_support.h"
#include "support/child_process.h"

namespace {

class LoggerProcess : public tqtest::SandboxTest {
  protected:
    long run(const std::wstring& scenario) {
        tqtest::ChildProcess helper(tqtest::siblingProgram(L"logger_process_helper.exe"), scenario);
        return helper.started() ? helper.wait() : -2;
    }
    std::vector<std::string> lines() const {
        return tqtest::allLogLines(tqtest::loggerFileFolder(sandbox));
    }
};

// A writer held through the seam past the stop's wait: the logger takes no
// reports and cannot be started while that writer runs, but once it has
// ended, a second stop or a start sees that end and logging starts again.
TEST_F(LoggerProcess, StopThatTimesOutLastsOnlyUntilItsWriterEnds) {
    for (const wchar_t* scenario : {L"stop-times-out", L"start-after-timed-out-stop"}) {
        SCOPED_TRACE(tqtest::narrow(scenario));
        tqtest::Sandbox own;
        ASSERT_EQ(run(scenario), 0) << "the exit code names the check that failed";
        // The held record once the writer was let go, then the new logger's.
        std::vector<std::string> all = tqtest::allLogLines(tqtest::loggerFileFolder(own));
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(tqtest::messageOf(all[0]), "queued before the stop");
        EXPECT_EQ(tqtest::messageOf(all[1]), "logged after the stop that timed out");
    }
}

TEST_F(LoggerProcess, FirstUseFromSeveralThreadsStartsTheLoggerOnce) {
    ASSERT_EQ(run(L"first-use-race"), 0) << "the exit code names the check that failed";
    std::vector<std::string> all = lines();
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(tqtest::linesWith(all, "initialize() is already called!!").size(), 7u);
    EXPECT_EQ(tqtest::filesIn(tqtest::loggerFileFolder(sandbox)).size(), 1u);
}

// Two management tools beside each other: both start logging at the same
// moment into a folder whose newest file neither holds yet, and rotate every
// few lines. Neither runs without logging, no file holds lines of both, and
// no line is lost, doubled or broken.
TEST_F(LoggerProcess, TwoProcessesLogAtOnceEachIntoFilesOfItsOwn) {
    constexpr int kLines = 200;
    const std::string kOld = "a line of an earlier run";
    const struct {
        const char* what;
        const char* generations;
        bool everyLineKept;
    } cases[] = {
        {"no file deleted: every line of each process is kept", "rotate_generation=1000", true},
        {"three files kept: each rotation also tries to delete the other's open file",
         "rotate_generation=3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::Sandbox own;
        tqtest::writeLoggerConfig(own, {"rotate_size=2000", c.generations});
        const std::wstring folder = tqtest::loggerFileFolder(own);
        tqtest::writeFileText(folder + L"\\TQLUMOLog_TQZEPManager_20240101000000000.log",
                              kOld + "\r\n");

        struct Helper {
            tqtest::NamedEvent ready{tqtest::uniqueObjectName(L"ready")};
            tqtest::NamedEvent written{tqtest::uniqueObjectName(L"written")};
            std::unique_ptr<tqtest::ChildProcess> process;
        };
        tqtest::NamedEvent go(tqtest::uniqueObjectName(L"go"));
        tqtest::NamedEvent stop(tqtest::uniqueObjectName(L"stop"));
        Helper helpers[2];
        const wchar_t* tags[] = {L"A", L"B"};
        for (int i = 0; i < 2; ++i)
            helpers[i].process = std::make_unique<tqtest::ChildProcess>(
                tqtest::siblingProgram(L"logger_process_helper.exe"),
                std::wstring(L"log-lines ") + tags[i] + L" " + std::to_wstring(kLines) + L" " +
                    helpers[i].ready.name() + L" " + go.name() + L" " + helpers[i].written.name() +
                    L" " + stop.name());
        for (Helper& helper : helpers)
            ASSERT_TRUE(helper.process->waitFor(helper.ready)) << "a helper did not get ready";
        go.set();
        for (Helper& helper : helpers)
            ASSERT_TRUE(helper.process->waitFor(helper.written, 60000))
                << "a helper's lines were not written; exit code " << helper.process->wait(0);
        stop.set();
        for (Helper& helper : helpers)
            ASSERT_EQ(helper.process->wait(), 0) << "the exit code names the check that failed";

        // Lines of each process in the order of its files (by name, so by time).
        std::map<char, std::vector<int>> seen;
        std::map<char, int> filesOf;
        for (const std::wstring& name : tqtest::filesIn(folder, L"*.log")) {
            SCOPED_TRACE(tqtest::narrow(name));
            std::vector<std::string> fileLines = tqtest::crlfLines(folder + L"\\" + name);
            if (!fileLines.empty() && fileLines.front() == kOld)
                fileLines.erase(fileLines.begin());
            std::set<char> writers;
            for (const std::string& line : fileLines) {
                char tag = 0;
                int n = -1;
                ASSERT_EQ(sscanf(tqtest::messageOf(line).c_str(), "%c n%d", &tag, &n), 2) << line;
                char expected[256];
                snprintf(expected, sizeof expected,
                         ", [Info ], FILE=helper, FUNC=lines, LINE=1, "
                         "errorCode=0x0000000000000000, %c n%04d %s",
                         tag, n, std::string(120, '.').c_str());
                ASSERT_GT(line.size(), 23u);
                EXPECT_EQ(line.substr(23), expected) << "a whole line";
                seen[tag].push_back(n);
                writers.insert(tag);
            }
            EXPECT_LE(writers.size(), 1u) << "a file written by both processes";
            for (char tag : writers)
                ++filesOf[tag];
        }
        for (char tag : {'A', 'B'}) {
            SCOPED_TRACE(tag);
            const std::vector<int>& got = seen[tag];
            ASSERT_FALSE(got.empty()) << "a process that logged nothing";
            EXPECT_EQ(got.back(), kLines - 1) << "the last line reached a file";
            for (size_t i = 1; i < got.size(); ++i)
                ASSERT_EQ(got[i], got[i - 1] + 1) << "lost, doubled or out of order";
            if (c.everyLineKept) {
                EXPECT_EQ(got.size(), static_cast<size_t>(kLines));
                EXPECT_GE(filesOf[tag], 10) << "each process rotated many times";
            }
        }
    }
}

// The logger's own error log is appended to, never begun anew: two processes
// take turns, each opening it for every record, and the record of an earlier
// run and every record of both stay, in the order they were written.
TEST_F(LoggerProcess, ErrorLogKeepsEveryEarlierRecordAcrossProcesses) {
    constexpr int kTurnsEach = 3;
    const std::string kOld = "a record of an earlier run";
    const std::wstring folder = sandbox.root() + L"\\error log";
    tqtest::createFolders(folder);
    tqtest::writeFileText(folder + L"\\logger_error.log", kOld + "\r\n");

    struct Helper {
        tqtest::NamedEvent go{tqtest::uniqueObjectName(L"go")};
        tqtest::NamedEvent done{tqtest::uniqueObjectName(L"done")};
        std::unique_ptr<tqtest::ChildProcess> process;
    };
    Helper helpers[2];
    const char* tags[] = {"A", "B"};
    for (int i = 0; i < 2; ++i)
        helpers[i].process = std::make_unique<tqtest::ChildProcess>(
            tqtest::siblingProgram(L"logger_process_helper.exe"),
            L"error-records \"" + sandbox.root() + L"\" \"" + folder + L"\" " +
                tqtest::widen(tags[i]) + L" " + std::to_wstring(kTurnsEach) + L" " +
                helpers[i].go.name() + L" " + helpers[i].done.name());
    std::vector<std::string> expected = {kOld};
    for (int turn = 0; turn < 2 * kTurnsEach; ++turn) {
        Helper& helper = helpers[turn % 2];
        const int n = turn / 2 + 1;
        ResetEvent(helper.done.handle());
        helper.go.set();
        ASSERT_TRUE(helper.process->waitFor(helper.done))
            << "turn " << turn << ": exit code " << helper.process->wait(0);
        expected.push_back(
            ", FILE=TQLUMOLogger, FUNC=TQLUMOLogger::write, LINE=" + std::to_string(n) + ", " +
            tags[turn % 2] + " record " + std::to_string(n));
    }
    for (Helper& helper : helpers)
        ASSERT_EQ(helper.process->wait(), 0) << "the exit code names the check that failed";

    const std::vector<std::string> got = tqtest::crlfLines(folder + L"\\logger_error.log");
    ASSERT_EQ(got.size(), expected.size()) << "records lost or added";
    EXPECT_EQ(got[0], kOld);
    for (size_t i = 1; i < got.size(); ++i) {
        const std::string& tail = expected[i];
        EXPECT_TRUE(got[i].size() > tail.size() &&
                    got[i].compare(got[i].size() - tail.size(), tail.size(), tail) == 0)
            << "record " << i << ": " << got[i];
    }
}

} // namespace
