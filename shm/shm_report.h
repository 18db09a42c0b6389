// How the status-area module reports: its own source name, the calling
// function's name and line, and a code made of two 32-bit halves.
#pragma once

#include <cstdint>

#include "log/log_report.h"

namespace shm_code {
constexpr uint32_t kOwnError = 0x1100FE61;   // condition detected by the module
constexpr uint32_t kSysError = 0x1100FEE1;   // failed system or runtime call
constexpr uint32_t kSysWarning = 0x1000FEE1; // failed call that is only a warning
constexpr uint32_t kOwnWarning = 0x1000FE61; // condition detected by the module, worked around
constexpr uint32_t kSuccess = 0x0100FE61;    // success or state change
constexpr uint32_t kNotice = 0x0000FE61;     // benign condition
} // namespace shm_code

constexpr char kShmSourceName[] = "lumoShmAccessPrvInfo";

#define SHM_REPORT_AT(fn, line, level, high, low, ...)                                             \
    log_report(kShmSourceName, (fn), (line), (level),                                              \
               make_diag_code((high), static_cast<uint32_t>(low)), __VA_ARGS__)
#define SHM_REPORT(level, high, low, ...)                                                          \
    SHM_REPORT_AT(__func__, __LINE__, level, high, low, __VA_ARGS__)

// Sets the last error to the invalid-argument code, reports the argument at
// level 0 under fn and returns 0.
int shm_reject_at(const char* fn, int line, const char* format, ...) TQ_PRINTF_FORMAT(3, 4);
#define SHM_REJECT(...) shm_reject_at(__func__, __LINE__, __VA_ARGS__)
