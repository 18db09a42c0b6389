// Installer-log levels: a greater number is more severe, the reverse of the
// report levels. One table gives each level's own-mode tag and the report
// level and diagnostic code it is forwarded with.
#pragma once

#include <cstdint>

namespace inst_log {

constexpr uint32_t kDebug = 0;
constexpr uint32_t kInfo = 1;
constexpr uint32_t kWarn = 2;
constexpr uint32_t kError = 3; // and every greater value

struct LevelInfo {
    const wchar_t* name;
    const wchar_t* tag;   // written in own mode
    uint16_t reportLevel; // forwarded with this report level ...
    uint64_t code;        // ... and this diagnostic code (detail 0)
};

// The row of a level; values above kError share its row.
const LevelInfo& levelInfo(uint32_t level);

} // namespace inst_log
