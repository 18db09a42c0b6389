#include <gtest/gtest.h>

#include "shm/record_layout.h"
#include "support/area_file.h"

using namespace shm_layout;

struct FixedPoint {
    uint8_t record;
    uint32_t offset;
    uint32_t payload;
};

TEST(RecordLayout, FixedPointsOfTheTable) {
    const FixedPoint points[] = {
        {0, 0, 4},     {1, 12, 8},    {2, 28, 8},    {3, 44, 8},    {4, 60, 4},
        {16, 204, 4},  {32, 396, 4},  {48, 588, 4},  {64, 780, 4},  {65, 792, 4},
        {68, 828, 4},  {69, 840, 128}, {70, 976, 4}, {96, 1288, 4}, {127, 1660, 4},
    };
    for (const FixedPoint& p : points) {
        RecordSpan span = record_span(p.record);
        EXPECT_EQ(span.offset, p.offset) << "record " << int(p.record);
        EXPECT_EQ(span.payload_size, p.payload) << "record " << int(p.record);
    }
    RecordSpan last = record_span(127);
    EXPECT_EQ(last.offset + last.payload_size + kFrameSize, kAreaSize);
}

TEST(RecordLayout, DefaultAreaFramesEveryRecord) {
    std::vector<uint8_t> area = tqtest::defaultArea();
    for (unsigned n = 0; n < kRecordCount; ++n) {
        RecordSpan span = record_span(static_cast<uint8_t>(n));
        const uint8_t* h = area.data() + span.offset;
        EXPECT_EQ(h[0] | (h[1] << 8), kHeaderId);
        EXPECT_EQ(h[2], n);
        EXPECT_EQ(h[3], span.payload_size / 4);
        const uint8_t* tail = h + 4 + span.payload_size;
        EXPECT_EQ(tail[0] | (tail[1] << 8), 0);
        EXPECT_EQ(tail[2] | (tail[3] << 8), kTailId);
        for (uint32_t i = 0; i < span.payload_size; ++i)
            EXPECT_EQ(h[4 + i], (n == 0 && i == 0) ? 1 : 0);
    }
}
