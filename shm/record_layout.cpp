#include "shm/record_layout.h"

#include <cstring>

namespace shm_layout {
namespace {

// Runs of consecutive records with the same payload size, back to back.
struct RecordRun {
    uint8_t first;
    uint8_t last;
    uint32_t first_offset;
    uint32_t payload_size;
};

constexpr RecordRun kRecordRuns[] = {
    {0, 0, 0, 4}, {1, 3, 12, 8}, {4, 68, 60, 4}, {69, 69, 840, 128}, {70, 127, 976, 4},
};

constexpr bool runs_are_contiguous() {
    uint32_t next = 0;
    unsigned next_record = 0;
    for (const RecordRun& run : kRecordRuns) {
        if (run.first != next_record || run.first_offset != next)
            return false;
        next += (run.last - run.first + 1) * (run.payload_size + kFrameSize);
        next_record = run.last + 1u;
    }
    return next == kAreaSize && next_record == kRecordCount;
}
static_assert(runs_are_contiguous(), "record table must tile the 1672-byte area exactly");

// Stores the low byte first, at any alignment.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

RecordSpan record_span(uint8_t record_no) {
    for (const RecordRun& run : kRecordRuns) {
        if (record_no >= run.first && record_no <= run.last) {
            uint32_t step = run.payload_size + kFrameSize;
            // Record 5, for example, lies at 60 + (5 - 4) * 12 = 72.
            return {run.first_offset + (record_no - run.first) * step, run.payload_size};
        }
    }
    // Reached only for an invalid number. Offset 0 is also record 0's, so callers must check
    // beforehand.
    return {0, 0};
}

void write_default_record(uint8_t* area, uint8_t record_no) {
    RecordSpan span = record_span(record_no);
    uint8_t* header = area + span.offset;
    put16(header + kHeaderIdOffset, kHeaderId);
    header[kHeaderNumberOffset] = record_no;
    header[kHeaderWordsOffset] = static_cast<uint8_t>(span.payload_size / 4);
    uint8_t* payload = header + kPayloadOffset;
    std::memset(payload, 0, span.payload_size);
    if (record_no == 0)
        payload[0] = 1; // 32-bit little-endian 1
    put16(payload + span.payload_size, kTailReserved);
    put16(payload + span.payload_size + 2, kTailId);
}

void write_default_records(uint8_t* area) {
    for (unsigned n = 0; n < kRecordCount; ++n)
        write_default_record(area, static_cast<uint8_t>(n));
}

} // namespace shm_layout
