/*
 * Checks the module's record layout against fixed numbers, against the test helpers' own layout
 * and against the bytes of a new area. A record is a 4-byte header, its payload and a 4-byte tail,
 * and the records follow each other without gaps.
 */
#include <gtest/gtest.h>

#include "shm/record_layout.h"
#include "support/area_file.h"

namespace {

struct FixedPoint {
    uint8_t record;
    uint32_t offset;
    uint32_t payload;
};

TEST(RecordLayout, FixedPointsOfTheTable) {
    // Records 1 to 3 take 16 bytes each and those from 4 to 68 take 12, so record 69 starts at 60
    // + 65 * 12 = 840.
    const FixedPoint points[] = {
        {0, 0, 4},    {1, 12, 8},     {2, 28, 8},   {3, 44, 8},    {4, 60, 4},
        {16, 204, 4}, {32, 396, 4},   {48, 588, 4}, {64, 780, 4},  {65, 792, 4},
        {68, 828, 4}, {69, 840, 128}, {70, 976, 4}, {96, 1288, 4}, {127, 1660, 4},
    };
    for (const FixedPoint& p : points) {
        shm_layout::RecordSpan span = shm_layout::record_span(p.record);
        EXPECT_EQ(span.offset, p.offset) << "record " << int(p.record);
        EXPECT_EQ(span.payload_size, p.payload) << "record " << int(p.record);
    }
}

// Every record where the test's own layout puts it, and nothing between them.
TEST(RecordLayout, RecordsTileTheWholeArea) {
    uint32_t next = 0;
    for (unsigned n = 0; n < 128; ++n) {
        shm_layout::RecordSpan span = shm_layout::record_span(static_cast<uint8_t>(n));
        EXPECT_EQ(span.offset, next) << "record " << n;
        EXPECT_EQ(span.offset, tqtest::recordOffset(static_cast<uint8_t>(n))) << "record " << n;
        // The 8 is header plus tail: record 69 ends at 840 + 128 + 8 = 976, where record 70
        // starts.
        next = span.offset + span.payload_size + 8;
    }
    EXPECT_EQ(next, 1672u);
}

TEST(RecordLayout, DefaultRecordsAreTheBytesOfANewArea) {
    // The 0xCC fill exposes bytes that were never written, even where the default is zero.
    std::vector<uint8_t> area(1672, 0xCC);
    shm_layout::write_default_records(area.data());
    const std::vector<uint8_t> expected = tqtest::defaultArea();
    // Fatal, because the loop below indexes both vectors with one counter.
    ASSERT_EQ(area.size(), expected.size());
    for (size_t i = 0; i < area.size(); ++i)
        ASSERT_EQ(area[i], expected[i]) << "byte " << i;
    // A few frames spelled out: record 0 = 1, record 69's size byte 32, the last tail.
    const std::vector<uint8_t> record0 = {0xAD, 0x6E, 0, 1, 1, 0, 0, 0, 0, 0, 0x11, 0x74};
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 12), record0);
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 840, area.begin() + 844),
              (std::vector<uint8_t>{0xAD, 0x6E, 69, 32}));
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 1660, area.end()),
              (std::vector<uint8_t>{0xAD, 0x6E, 127, 1, 0, 0, 0, 0, 0, 0, 0x11, 0x74}));
}

} // namespace
