// A process's last records reach its log: a child reports through the
// library's DLL and ends at once, each way a process ends normally, with the
// log file opened before or not yet; every record is in the log files once,
// on a whole line of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "log_test_support.h"
#include "support/child_process.h"

namespace {

class LogExit : public tqtest::SandboxTest {};

TEST_F(LogExit, EveryRecordReportedBeforeTheEndIsWrittenOnce) {
    const struct {
        const char* way;
        long exitCode;
    } ways[] = {
        {"return", 0}, {"exit", 0}, {"ExitProcess", 0}, {"fatal", 1}, {"thread", 0},
    };
    // Each count stays below its queue_max, 4500 against 5000 in the last case, so the checks
    // never depend on what a full queue does.
    const struct {
        int count;
        const char* queueMax; // none: the default of 50000
    } bursts[] = {
        {1, nullptr}, {50, nullptr}, {2000, nullptr}, {4500, "queue_max=5000"}, // most of the queue
    };
    for (const auto& way : ways)
        for (const char* opened : {"opened", "at-once"})
            for (const auto& burst : bursts) {
                SCOPED_TRACE(std::string(way.way) + " " + opened + " " +
                             std::to_string(burst.count));
                // Every combination numbers its records from 1 again, so a log left from an
                // earlier one would show up as duplicates.
                tqtest::Sandbox own;
                if (burst.queueMax)
                    tqtest::writeLoggerConfig(own, {burst.queueMax});
                tqtest::ChildProcess child(tqtest::siblingProgram(L"log_exit_child.exe"),
                                           tqtest::widen(way.way) + L" " +
                                               std::to_wstring(burst.count) + L" " +
                                               tqtest::widen(opened));
                // The log is read only after the child has ended, since its last records are the
                // ones in question. Codes from 100 up name the child's failed step.
                ASSERT_EQ(child.wait(60000), way.exitCode)
                    << "the exit code names the step that failed";

                std::map<int, int> seen;
                size_t fatalLines = 0;
                for (const std::string& line : tqtest::allLogLines(tqtest::loggerFileFolder(own))) {
                    // fatal_termination reports a line of its own, without a record number. It is
                    // counted apart here, before the number check below would reject it.
                    if (line.find(
                            ", [Error], FILE=lumoShmAccessPrvInfo, FUNC=fatal_termination, ") !=
                        std::string::npos) {
                        ++fatalLines;
                        continue;
                    }
                    int number = 0;
                    // %d reads decimal despite the leading zeros: "record 000042" gives 42.
                    ASSERT_EQ(sscanf(tqtest::messageOf(line).c_str(), "record %d", &number), 1)
                        << line;
                    char expected[160];
                    snprintf(expected, sizeof expected,
                             ", [Info ], FILE=exit_child, FUNC=report, LINE=7, "
                             "errorCode=0x0000000000000000, record %06d of the child",
                             number);
                    // The first 23 characters are left out of the comparison. The length check
                    // comes first because substr throws when its start lies past the end.
                    ASSERT_GT(line.size(), 23u);
                    EXPECT_EQ(line.substr(23), expected) << "a whole line";
                    ++seen[number];
                }
                EXPECT_EQ(fatalLines, std::string(way.way) == "fatal" ? 1u : 0u);
                // Distinct numbers, as many as were reported, with lowest 1 and highest count,
                // leave no gap: 50 keys within 1 to 50 must be all of them. The size is asserted
                // first, so begin and rbegin have an element to read.
                ASSERT_EQ(seen.size(), static_cast<size_t>(burst.count)) << "records lost";
                EXPECT_EQ(seen.begin()->first, 1);
                EXPECT_EQ(seen.rbegin()->first, burst.count);
                // A repeated record leaves the map's size unchanged, so only its tally shows it.
                for (const auto& [number, times] : seen)
                    ASSERT_EQ(times, 1) << "record " << number << " written more than once";
            }
}

} // namespace
