// The rendering function on its own, for payload sizes the area's layout
// never produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/value_format.h"

namespace {

using tqzep_api::format_value;

TEST(ValueFormat, OtherSizesHaveOnlyADump) {
    const std::vector<uint8_t> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const char* expected[] = {"", "", "", "0102030405060708090a0b0c"};
    for (int32_t format = 0; format < 4; ++format) {
        // Refilled on each pass, so an empty result shows the call wrote a terminator rather than
        // leaving the buffer alone.
        char text[64] = "stale";
        EXPECT_TRUE(format_value(format, twelve.data(), twelve.size(), text, sizeof text));
        EXPECT_STREQ(text, expected[format]) << format;
    }
}

TEST(ValueFormat, DumpStopsAtTheTextBuffer) {
    const std::vector<uint8_t> bytes(8, 0xAB);
    // Two bytes as hex digits plus the terminator take five chars; a third byte would need seven,
    // so the dump ends on a whole byte.
    char text[6];
    EXPECT_TRUE(format_value(3, bytes.data(), bytes.size(), text, sizeof text));
    EXPECT_STREQ(text, "abab");
}

TEST(ValueFormat, UnknownFormatLeavesTheText) {
    const uint8_t one[4] = {1, 0, 0, 0};
    char text[16] = "stale";
    // 4 is the first value past the formats 0 to 3 accepted above.
    EXPECT_FALSE(format_value(4, one, sizeof one, text, sizeof text));
    EXPECT_STREQ(text, "stale");
}

} // namespace
