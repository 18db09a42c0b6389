// The exact bytes of log lines and error-log records.
#include <gtest/gtest.h>

#include "log/log_line.h"
#include "log/log_record.h"

namespace {

// The weekday stays 0 and no value is checked, so a test can pass fields that no calendar has,
// such as month 123.
SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

std::string line(const tqlog::LineFields& fields) {
    std::string out;
    tqlog::appendLogLine(out, fields);
    return out;
}

TEST(LogLine, WarningLayout) {
    // The fields go by position: time, level, file, function, line, code, message. Swapping two of
    // the same kind, such as file and function, would still compile.
    EXPECT_EQ(line({at(2024, 1, 2, 3, 4, 5, 6), 1, "record_lock", "lock_record", 95,
                    0x1000FEE100000005ULL, "FlushFileBuffers failed"}),
              "2024/01/02 03:04:05 006, [Warn ], FILE=record_lock, FUNC=lock_record, LINE=95, "
              "errorCode=0x1000fee100000005, FlushFileBuffers failed\n");
}

TEST(LogLine, CodeIsSixteenLowerCaseHexDigits) {
    std::string text =
        line({at(2024, 12, 31, 23, 59, 59, 999), 0, "f", "g", 1, 0x1100FE6120000016ULL, "m"});
    EXPECT_NE(text.find(", errorCode=0x1100fe6120000016, m\n"), std::string::npos) << text;
    // A zero code is padded to sixteen digits as well, and an empty message still leaves the
    // separator's space before the line end.
    text = line({at(2024, 12, 31, 23, 59, 59, 999), 2, "f", "g", 1, 0, ""});
    EXPECT_NE(text.find("errorCode=0x0000000000000000, \n"), std::string::npos) << text;
}

TEST(LogLine, LevelLabels) {
    // Each label has five characters, so the text after it starts in the same column whatever the
    // level; the numbers tested outside 0 to 4 share the dashes.
    const struct {
        int level;
        const char* label;
    } cases[] = {{0, "Error"}, {1, "Warn "}, {2, "Info "},     {3, "Debug"},
                 {4, "Trace"}, {5, "-----"}, {65535, "-----"}, {-1, "-----"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tqlog::levelLabel(c.level), c.label) << c.level;
        std::string text = line({at(2024, 1, 1, 0, 0, 0, 0), c.level, "f", "g", 1, 0, "m"});
        // The time and its separator take 25 characters (10 + 1 + 8 + 1 + 3 + 2); the bracketed
        // label with its comma and space takes 9.
        EXPECT_EQ(text.substr(25, 9), std::string("[") + c.label + "], ") << text;
    }
}

TEST(LogLine, TimeFieldsWiderThanTheirWidthsAreWrittenWhole) {
    // As "%04d" and "%02d" would: the width is a minimum.
    std::string text = line({at(12345, 123, 7, 100, 5, 6, 1000), 2, "f", "g", 1, 0, "m"});
    EXPECT_EQ(text.substr(0, 29), "12345/123/07 100:05:06 1000, ");
}

TEST(LogLine, NegativeLineNumberAndLongMessage) {
    // The writer takes what TQLUMOLogger::log was given; only the report call checks.
    std::string message(3000, 'x');
    std::string text = line({at(2024, 1, 1, 0, 0, 0, 0), 2, "f", "g", -12, 0, message});
    EXPECT_NE(text.find("LINE=-12, "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3001), message + "\n"); // the message is not cut
}

TEST(LogLine, OriginPieceIsCutAtItsBuffer) {
    std::string function(3000, 'f');
    std::string text = line({at(2024, 1, 1, 0, 0, 0, 0), 2, "file", function, 1, 0, "msg"});
    const size_t prefix = std::string("2024/01/01 00:00:00 000, [Info ], ").size();
    // The cut treats FILE, FUNC, LINE and errorCode as one piece: 2047 characters of it stay, 16
    // of them before the first f, so 2031 of the 3000 remain. Then come msg (3) and the line end
    // (1).
    EXPECT_EQ(text.size(), prefix + 2047 + 3 + 1);
    EXPECT_EQ(text.substr(prefix, 16), "FILE=file, FUNC=");
    // The last f kept touches the message: LINE, errorCode and the separator before the message
    // went with the cut.
    EXPECT_EQ(text.substr(text.size() - 5), "fmsg\n");
}

TEST(LogLine, FromRecordKeepsTheTimeOfTheReport) {
    // A report made just before midnight and written after it keeps its own time.
    TQLUMOLogRecordPtr record =
        TQLUMOLogRecord::create({at(2023, 12, 31, 23, 59, 59, 999), "TQZEPManager", "x", "fn", 7, 3,
                                 0x0100FE6100000000ULL, "a  b"});
    ASSERT_TRUE(record);
    EXPECT_EQ(tqlog::formatLogLine(*record),
              "2023/12/31 23:59:59 999, [Debug], FILE=x, FUNC=fn, LINE=7, "
              "errorCode=0x0100fe6100000000, a  b\n");
    // The name travels with the record but is not part of the formatted line.
    EXPECT_EQ(record->loggerName(), "TQZEPManager");
}

TEST(ErrorLogRecord, Layout) {
    EXPECT_EQ(tqlog::formatErrorLogRecord(at(2024, 2, 29, 13, 7, 9, 45), "TQLUMOLogger",
                                          "TQLUMOLogger::write", 702, "bad allocation"),
              "2024/02/29 13:07:09 045, FILE=TQLUMOLogger, FUNC=TQLUMOLogger::write, LINE=702, "
              "bad allocation\n");
}

} // namespace
