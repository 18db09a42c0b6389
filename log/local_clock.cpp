#include "log/local_clock.h"

#include <atomic>
#include <cstdint>

namespace tqlog {
namespace {

// GetLocalTime converts through the time-zone data under a process-wide lock
// on every call: a few hundred nanoseconds alone, microseconds when several
// threads report at once. The system time itself is a plain read.
constexpr int64_t kTicksPerMinute = 600000000; // 100-ns units

// The minute (since 1601, UTC) in the upper half, its local offset in
// minutes in the lower; 0 until the first look-up (minute 0 never recurs).
alignas(64) std::atomic<uint64_t> g_offsetOfMinute{0};

int64_t ticks(const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME fileTime(int64_t ticks) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    t.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return t;
}

// The offset now, from one reading of each clock, rounded to whole minutes.
int32_t lookUpOffsetMinutes(int64_t utcTicks) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME localFile;
    if (!SystemTimeToFileTime(&local, &localFile))
        return 0;
    int64_t difference = ticks(localFile) - utcTicks;
    int64_t half = kTicksPerMinute / 2;
    return static_cast<int32_t>((difference + (difference >= 0 ? half : -half)) / kTicksPerMinute);
}

} // namespace

void currentLocalTime(SYSTEMTIME& out) noexcept {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    int64_t utc = ticks(now);
    uint32_t minute = static_cast<uint32_t>(utc / kTicksPerMinute);
    uint64_t cached = g_offsetOfMinute.load(std::memory_order_relaxed);
    int32_t offset;
    if (static_cast<uint32_t>(cached >> 32) == minute) {
        offset = static_cast<int32_t>(static_cast<uint32_t>(cached));
    } else {
        offset = lookUpOffsetMinutes(utc);
        g_offsetOfMinute.store((static_cast<uint64_t>(minute) << 32) |
                                   static_cast<uint32_t>(offset),
                               std::memory_order_relaxed);
    }
    FILETIME local = fileTime(utc + static_cast<int64_t>(offset) * kTicksPerMinute);
    if (!FileTimeToSystemTime(&local, &out))
        GetLocalTime(&out);
}

} // namespace tqlog
