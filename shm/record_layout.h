// Format of the status area: size, record frame and the record table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/product_layout.h"

namespace shm_layout {

constexpr uint32_t kAreaSize = 1672;
constexpr unsigned kRecordCount = 128;
constexpr uint16_t kHeaderId = 0x6EAD;
constexpr uint16_t kTailId = 0x7411;
constexpr uint16_t kTailReserved = 0;
constexpr uint32_t kFrameSize = 8; // 4-byte header + 4-byte tail
constexpr uint32_t kMaxPayloadSize = 128;
constexpr uint8_t kStateRecord = 64;
constexpr uint8_t kStopReasonRecord = 65;

// Header: identifier (16 bits), record number, payload size in 32-bit words.
constexpr uint32_t kHeaderIdOffset = 0;
constexpr uint32_t kHeaderNumberOffset = 2;
constexpr uint32_t kHeaderWordsOffset = 3;
constexpr uint32_t kPayloadOffset = 4;

using tq_layout::kDataFolder;
inline constexpr const auto& kBackingFileName = tq_layout::kAreaFileName;
using tq_layout::kFallbackMappingName;
using tq_layout::kProfileVariable; // the data folder's base
using tq_layout::kSharedMappingName;
constexpr size_t kPathChars = 512;

struct RecordSpan {
    uint32_t offset;       // of the header, from the start of the area
    uint32_t payload_size; // bytes
};

constexpr bool is_valid_record(unsigned record_no) {
    return record_no < kRecordCount;
}

// Whether a header's payload-size byte fits its record: no size at all would
// put the tail where the payload begins, a larger one would move the tail and
// every copy past the record and, for the last records, past the area.
constexpr bool is_valid_header_size(uint32_t words, uint32_t payload_size) {
    return words != 0 && words * 4 <= payload_size;
}

// Where record n lies; record_no must be valid.
RecordSpan record_span(uint8_t record_no);

// A fresh area: every record framed, record 0 = 1, every other payload 0.
void write_default_records(uint8_t* area);
// One record of it; record_no must be valid.
void write_default_record(uint8_t* area, uint8_t record_no);

} // namespace shm_layout
