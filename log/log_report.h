// Flat report interface used by every module of the library.
#pragma once

#include <cstdarg>
#include <cstdint>

// Report levels: the smaller, the more severe.
enum : uint16_t {
    kLevelError = 0,
    kLevelWarning = 1,
    kLevelInformation = 2,
    kLevelDebug = 3,
    kLevelTrace = 4,
};

extern "C" {
// Queues one line for the log writer; 1 when the running logger took it.
// Never changes the thread's last-error value.
int log_report(const char* file, const char* function, int line, uint16_t level, uint64_t code,
               const char* format, ...) __attribute__((format(gnu_printf, 6, 7)));
int log_vreport(const char* file, const char* function, int line, uint16_t level, uint64_t code,
                const char* format, va_list args) __attribute__((format(gnu_printf, 6, 0)));
// Asks the writer to write out what is queued and flush the file.
int log_flush(void);

// Control entries of the log manager.
int log_start(void);
int log_stop(void);
int log_is_running(void);
}

// Builds a diagnostic code from its two 32-bit halves.
constexpr uint64_t make_diag_code(uint32_t high, uint32_t low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}
