// Flat report interface used by every module of the library.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "util/printf_format.h"

// Report levels: the smaller, the more severe.
enum : uint16_t {
    kLevelError = 0,
    kLevelWarning = 1,
    kLevelInformation = 2,
    kLevelDebug = 3,
    kLevelTrace = 4,
};

extern "C" {
// Queues one line for the log writer; 1 when the running logger took it (a
// full queue still counts the record as taken and only counts the loss), 0
// when it was filtered by level, rejected or no logger runs. file: a path is
// allowed, only what follows its last backslash is kept (1 to 255 bytes as
// passed); function: 1 to 1023 bytes; line: above 0. The message is cut at
// 2047 characters and its CR and LF become spaces; a format the formatter
// rejects is recorded as its own text. Never changes the thread's last-error
// value; never writes to the log file on the caller's thread.
int log_report(const char* file, const char* function, int line, uint16_t level, uint64_t code,
               const char* format, ...) TQ_PRINTF_FORMAT(6, 7);
// The same with an argument list.
int log_vreport(const char* file, const char* function, int line, uint16_t level, uint64_t code,
                const char* format, va_list args) TQ_PRINTF_FORMAT(6, 0);
// Asks the writer to write out what is queued and flush the file; nonzero
// when the request was posted to the running logger.
int log_flush(void);

// Control entries of the log manager: start (1 when started by this call, or
// when a running logger took the "already called" warning), stop (1 when the
// writer ended within the wait), and whether it runs (1 while running or
// stopping).
int log_start(void);
int log_stop(void);
int log_is_running(void);
}

// Builds a diagnostic code from its two 32-bit halves.
constexpr uint64_t make_diag_code(uint32_t high, uint32_t low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}
