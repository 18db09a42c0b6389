// The report clock gives the local time. ctest runs this in several time
// zones (TZ), with whole-hour and half-hour offsets and across the date line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "log/local_clock.h"

namespace {

constexpr int64_t kSecond = 10000000; // 100-ns units

int64_t ticksOf(const SYSTEMTIME& time) {
    FILETIME file;
    EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
    return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) |
                                file.dwLowDateTime);
}

TEST(LocalClock, AgreesWithGetLocalTime) {
    SYSTEMTIME before, clock, after, utc;
    GetLocalTime(&before);
    tqlog::currentLocalTime(clock);
    tqlog::currentLocalTime(clock); // the second call takes the cached offset
    GetLocalTime(&after);
    GetSystemTime(&utc);
    EXPECT_GE(ticksOf(clock), ticksOf(before) - kSecond);
    EXPECT_LE(ticksOf(clock), ticksOf(after) + kSecond);
    EXPECT_EQ(clock.wDayOfWeek, after.wDayOfWeek);

    const char* zone = std::getenv("TZ");
    if (zone && *zone && std::string(zone) != "UTC") {
        int64_t offset = ticksOf(after) - ticksOf(utc);
        EXPECT_TRUE(offset <= -kSecond || offset >= kSecond) << "TZ=" << zone << " had no effect";
    }
}

} // namespace
