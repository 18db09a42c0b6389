// Text of a log line and of an error-log record. Pure functions: no state,
// no I/O, so tests check the exact bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

class TQLUMOLogRecord;

namespace tqlog {

// Every formatted piece of a line is made in a buffer of this size; a longer
// piece is cut at kPieceBufferSize - 1 bytes, as bounded formatting would.
constexpr size_t kPieceBufferSize = 2048;

// The five-character label of a report level ("-----" for unknown levels).
std::string_view levelLabel(int level) noexcept;

// Appends "YYYY/MM/DD hh:mm:ss mmm, ".
void appendTimeStamp(std::string& out, const SYSTEMTIME& time);

struct LineFields {
    SYSTEMTIME time;
    int level;
    std::string_view file;
    std::string_view function;
    int line;
    uint64_t code;
    std::string_view message;
};

// Appends one log line: time, "[label], ",
// "FILE=f, FUNC=fn, LINE=n, errorCode=0x<16 hex digits>, ", the message and "\n".
void appendLogLine(std::string& out, const LineFields& fields);
std::string formatLogLine(const TQLUMOLogRecord& record);

// The logger's own error-log record: time, "FILE=f, FUNC=fn, LINE=n, ", the
// message and "\n". The file name is taken as given (callers cut its folders).
std::string formatErrorLogRecord(const SYSTEMTIME& time, std::string_view file,
                                 std::string_view function, int line, std::string_view message);

} // namespace tqlog
