#include "access/inst_log_level.h"

#include "log/log_report.h"

namespace inst_log {
namespace {

constexpr LevelInfo kLevels[] = {
    {L"DEBUG", L"[DEBUG]", kLevelDebug, 0x0000000000000000},
    {L"INFO", L"[_INFO]", kLevelInformation, 0x0100000000000000},
    {L"WARN", L"[_WARN]", kLevelWarning, 0x1000000000000000},
    {L"ERROR", L"[ERROR]", kLevelError, 0x1100000000000000},
};

} // namespace

const LevelInfo& levelInfo(uint32_t level) {
    return kLevels[level < kError ? level : kError];
}

} // namespace inst_log
