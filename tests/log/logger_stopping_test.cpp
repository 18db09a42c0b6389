// A stop that runs out of time leaves the logger stopping: it takes no
// reports and cannot be started again, but its writer still ends cleanly.
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "support/child_process.h"

namespace {

class LoggerStopping : public tqtest::SandboxTest {};

TEST_F(LoggerStopping, StopThatTimesOutLeavesTheLoggerStopping) {
    tqtest::ChildProcess helper(tqtest::siblingProgram(L"logger_stopping_helper.exe"), L"");
    ASSERT_TRUE(helper.started());
    EXPECT_EQ(helper.wait(), 0) << "the exit code names the check that failed";
    // The writer wrote the record it held once it was let go, and nothing later.
    std::vector<std::string> lines = tqtest::allLogLines(tqtest::loggerFileFolder(sandbox));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(tqtest::messageOf(lines[0]), "queued before the stop");
}

} // namespace
