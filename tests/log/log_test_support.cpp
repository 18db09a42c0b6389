/*
 * Lets a test run the writer of the process's logger one cycle at a time. A semaphore permits each
 * cycle and an event reports its end; both reach the writer through its seam, which is set while
 * the logger is stopped and cleared after the final stop.
 */
#include "log_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/log_report.h"
#include "log/logger_config.h"
#include "log/logger_manager.h"

namespace tqtest {

TQLUMOLogger& LoggerTest::logger() {
    TQLUMOLogger* instance = TQLUMOLoggerManager::instance();
    EXPECT_NE(instance, nullptr);
    return *instance;
}

void LoggerTest::holdWriter() {
    permits_.reset(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    cycleDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(permits_ && cycleDone_);
    ASSERT_EQ(logger().state(), TQLUMOLogger::kStopped) << "set the seam before the start";
    logger().writerSeam().cyclePermits = permits_.get();
    logger().writerSeam().cycleDone = cycleDone_.get();
}

void LoggerTest::step() {
    ASSERT_TRUE(permits_) << "holdWriter() first";
    ReleaseSemaphore(permits_.get(), 1, nullptr);
    ASSERT_EQ(WaitForSingleObject(cycleDone_.get(), 30000), WAIT_OBJECT_0) << "no cycle ended";
}

void LoggerTest::releaseWriter() {
    if (permits_)
        ReleaseSemaphore(permits_.get(), 0x10000000, nullptr);
}

void LoggerTest::TearDown() {
    // A held writer gets its permits before the stop, so that it is not left waiting for one.
    releaseWriter();
    log_stop();
    EXPECT_EQ(log_is_running(), 0);
    // The logger outlives the fixture, whose handles close with it.
    logger().writerSeam() = TQLUMOLogger::WriterSeam();
}

} // namespace tqtest
