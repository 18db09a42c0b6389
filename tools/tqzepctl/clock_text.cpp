/*
 * Turns UTC times into text, either in the machine's current time zone or in UTC with a "Z", and
 * raw 64-bit file times into the SYSTEMTIME these functions take.
 */
#include "clock_text.h"

#include <cstdio>

namespace tqzepctl {
namespace {

// Whole minutes since 1601; the seconds dropped here are equal in a local time and its UTC, so
// they cancel in a difference.
int64_t as_minutes(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    const uint64_t ticks = (uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
    return static_cast<int64_t>(ticks / 600000000ull); // 100 ns ticks
}

SYSTEMTIME local_of(const SYSTEMTIME& utc) {
    SYSTEMTIME local{};
    // If the conversion fails the UTC time stands in, and local_iso_time then writes a matching
    // "+00:00".
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    return local;
}

} // namespace

std::string local_clock(const SYSTEMTIME& utc) {
    const SYSTEMTIME local = local_of(utc);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{local.wHour},
                  unsigned{local.wMinute}, unsigned{local.wSecond});
    return text;
}

std::string local_iso_time(const SYSTEMTIME& utc) {
    const SYSTEMTIME local = local_of(utc);
    // Taken from the two times themselves, so it follows the daylight saving applied to that date.
    const int64_t offset = as_minutes(local) - as_minutes(utc);
    // The sign is printed apart, since -30 / 60 is 0 and would lose it: -210 gives "-03:30".
    const int64_t magnitude = offset < 0 ? -offset : offset;
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02d:%02d",
                  unsigned{local.wYear}, unsigned{local.wMonth}, unsigned{local.wDay},
                  unsigned{local.wHour}, unsigned{local.wMinute}, unsigned{local.wSecond},
                  unsigned{local.wMilliseconds}, offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    return text;
}

std::string utc_iso_time(const SYSTEMTIME& utc) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{utc.wYear},
                  unsigned{utc.wMonth}, unsigned{utc.wDay}, unsigned{utc.wHour},
                  unsigned{utc.wMinute}, unsigned{utc.wSecond}, unsigned{utc.wMilliseconds});
    return text;
}

// False when the value has its top bit set, which FileTimeToSystemTime rejects; utc is then not to
// be used.
bool utc_of_file_time(uint64_t file_time, SYSTEMTIME& utc) {
    FILETIME file{static_cast<DWORD>(file_time), static_cast<DWORD>(file_time >> 32)};
    return FileTimeToSystemTime(&file, &utc) != FALSE;
}

} // namespace tqzepctl
