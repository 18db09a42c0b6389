// The report front end: filters and checks a report, formats it into one
// line of text and hands it to the running logger.
#include "log/log_report.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "log/logger_manager.h"
#include "util/win_handles.h"

namespace {

constexpr size_t kMaxFileName = 255;
constexpr size_t kMaxFunctionName = 1023;
constexpr size_t kMessageBufferSize = 2048; // at most 2047 characters are kept

bool lengthWithin(const char* text, size_t maximum) {
    size_t length = strnlen(text, maximum + 1);
    return length >= 1 && length <= maximum;
}

// What follows the last backslash; forward slashes are no separators.
const char* withoutFolder(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// Formats into buffer and returns the length kept. A format the formatter
// rejects is recorded as its own text, so the line still shows which report it was.
size_t formatMessage(char (&buffer)[kMessageBufferSize], const char* format, va_list args) {
    int length = vsnprintf(buffer, kMessageBufferSize, format, args);
    if (length < 0) {
        snprintf(buffer, kMessageBufferSize, "%s", format);
        length = static_cast<int>(strnlen(buffer, kMessageBufferSize - 1));
    }
    size_t kept = static_cast<size_t>(length) < kMessageBufferSize - 1 ? static_cast<size_t>(length)
                                                                       : kMessageBufferSize - 1;
    // The message is zero-terminated text: a zero byte that the format put in
    // (a %c of 0) ends it, and nothing after it reaches the log file.
    kept = strnlen(buffer, kept);
    // One report makes exactly one line.
    for (size_t i = 0; i < kept; ++i)
        if (buffer[i] == '\r' || buffer[i] == '\n')
            buffer[i] = ' ';
    return kept;
}

} // namespace

extern "C" int log_vreport(const char* file, const char* function, int line, uint16_t level,
                           uint64_t code, const char* format, va_list args) {
    tq::LastErrorKeeper keep;
    // Turned away before any formatting without the manager lock; the
    // hand-over below takes it once and checks the state again.
    TQLUMOLogger* running = TQLUMOLoggerManager::logger();
    if (!running || running->state() != TQLUMOLogger::kRunning)
        return 0;
    if (level > running->logLevel())
        return 0;
    if (!file || !function || !format || line <= 0)
        return 0;
    if (!lengthWithin(file, kMaxFileName) || !lengthWithin(function, kMaxFunctionName))
        return 0;

    char message[kMessageBufferSize];
    size_t length = formatMessage(message, format, args);

    LoggerReadAccess access;
    TQLUMOLogger* logger = access.runningLogger();
    if (!logger)
        return 0;
    return logger->log(withoutFolder(file), function, line, code, level,
                       std::string_view(message, length));
}

extern "C" int log_report(const char* file, const char* function, int line, uint16_t level,
                          uint64_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = log_vreport(file, function, line, level, code, format, args);
    va_end(args);
    return result;
}

extern "C" int log_flush(void) {
    tq::LastErrorKeeper keep;
    LoggerReadAccess access;
    TQLUMOLogger* logger = access.runningLogger();
    return logger ? logger->requestFlush() : 0;
}
