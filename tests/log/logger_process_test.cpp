// The logger in processes of its own: a stop that runs out of time leaves it
// stopping, and a first use from several threads at once starts it once.
#include <gtest/gtest.h>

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

TEST_F(LoggerProcess, StopThatTimesOutLeavesTheLoggerStopping) {
    // It takes no reports and cannot be started again, but its writer still ends cleanly.
    ASSERT_EQ(run(L"stop-times-out"), 0) << "the exit code names the check that failed";
    // The writer wrote the record it held once it was let go, and nothing later.
    std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(tqtest::messageOf(all[0]), "queued before the stop");
}

TEST_F(LoggerProcess, FirstUseFromSeveralThreadsStartsTheLoggerOnce) {
    ASSERT_EQ(run(L"first-use-race"), 0) << "the exit code names the check that failed";
    std::vector<std::string> all = lines();
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(tqtest::linesWith(all, "initialize() is already called!!").size(), 7u);
    EXPECT_EQ(tqtest::filesIn(tqtest::loggerFileFolder(sandbox)).size(), 1u);
}

} // namespace
