#include "log/log_report.h"

#include <windows.h>

namespace {
// Keeps the caller's last-error value intact across a report.
class LastErrorKeeper {
public:
    LastErrorKeeper() : saved_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(saved_); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    DWORD saved_;
};
} // namespace

extern "C" int log_vreport(const char*, const char*, int, uint16_t, uint64_t, const char*, va_list) {
    LastErrorKeeper keep;
    return 0; // no log manager yet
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
    LastErrorKeeper keep;
    return 0;
}

extern "C" int log_start(void) { return 0; }
extern "C" int log_stop(void) { return 0; }
extern "C" int log_is_running(void) { return 0; }
