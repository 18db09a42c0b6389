/*
 * Builds the settings from the defaults, replacing a field only when the file yields an acceptable
 * value, so one bad key costs just that setting and no error reaches the caller. The level and
 * name base have their own checks; the other integers share a table and loop.
 */
#include "log/logger_config.h"

#include <windows.h>

namespace {

constexpr wchar_t kSection[] = L"Config";
constexpr int kMissing = -1; // what the integer read gives for a missing key
constexpr unsigned kMaxLogLevel = 4;
constexpr DWORD kBaseBufferChars = 255; // 254 characters and the terminator

// The integer settings other than the level: kept when 1 or more.
struct PositiveSetting {
    const wchar_t* key;
    int LoggerSettings::*field;
};
constexpr PositiveSetting kPositiveSettings[] = {
    {L"rotate_size", &LoggerSettings::rotateSize},
    {L"rotate_generation", &LoggerSettings::rotateGeneration},
    {L"queue_max", &LoggerSettings::queueMax},
    {L"flush_per_line", &LoggerSettings::flushPerLine},
    {L"thread_event_time_out", &LoggerSettings::threadEventTimeOut},
};

UINT readInt(const wchar_t* key, const std::wstring& path) {
    return GetPrivateProfileIntW(kSection, key, kMissing, path.c_str());
}

} // namespace

// Compares field by field: a setting added to the struct must be added here too, or its changes go
// unnoticed.
bool LoggerSettings::operator==(const LoggerSettings& o) const {
    return logLevel == o.logLevel && fileNameBase == o.fileNameBase && rotateSize == o.rotateSize &&
           rotateGeneration == o.rotateGeneration && queueMax == o.queueMax &&
           flushPerLine == o.flushPerLine && threadEventTimeOut == o.threadEventTimeOut;
}

LoggerSettings readLoggerSettings(const std::wstring& path) {
    LoggerSettings settings; // the defaults

    UINT level = readInt(L"log_level", path);
    // Unsigned, so a missing key's -1 arrives as 4294967295 and fails this one test.
    if (level <= kMaxLogLevel)
        settings.logLevel = static_cast<int>(level);

    wchar_t base[kBaseBufferChars];
    GetPrivateProfileStringW(kSection, L"log_file_name_base", L"", base, kBaseBufferChars,
                             path.c_str());
    if (base[0] != L'\0')
        settings.fileNameBase = base;

    for (const PositiveSetting& s : kPositiveSettings) {
        // The cast turns 4294967295 back into -1, which the check below refuses along with 0.
        int value = static_cast<int>(readInt(s.key, path));
        if (value >= 1)
            settings.*s.field = value;
    }
    return settings;
}
