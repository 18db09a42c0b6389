// The logger's settings: section "Config" of "tqlumolog.cfg". Each field
// states its key, its default and the values it accepts; anything else,
// and a missing key, gives the default.
#pragma once

#include <string>

#include "layout/product_layout.h"

struct LoggerSettings {
    // log_level: reports with a level up to this are queued. 0 to 4, read as
    // an unsigned number (a text that is not a number reads as 0).
    int logLevel = 2;
    // log_file_name_base: start of every log file name. Not empty; at most
    // 254 characters (longer text is cut).
    std::wstring fileNameBase = tq_layout::kLogNameBase;
    // rotate_size: a file at or above this many bytes is rotated before the
    // next line. 1 or more.
    int rotateSize = 10485760;
    // rotate_generation: log files kept by a rotation, the new one included. 1 or more.
    int rotateGeneration = 10;
    // queue_max: queue capacity and the bound of one drain pass. 1 or more.
    int queueMax = 50000;
    // flush_per_line: the file is flushed after this many written records. 1 or more.
    int flushPerLine = 200;
    // thread_event_time_out: the writer's wait, in milliseconds. 1 or more.
    int threadEventTimeOut = 60000;

    bool operator==(const LoggerSettings& other) const;
};

// Reads section "Config" of the INI file at path; keys it lacks keep their defaults.
LoggerSettings readLoggerSettings(const std::wstring& path);

namespace tqlog {
// Below the all-users profile folder.
inline constexpr const auto& kConfigFolder = tq_layout::kLoggerConfigFolder;
inline constexpr const auto& kConfigFileName = tq_layout::kLoggerSettingsFileName;
using tq_layout::kLogFolder;
} // namespace tqlog
