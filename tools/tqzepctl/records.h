// One record read through the library in each rendering asked for; what the
// text, JSON, watch and metrics outputs are made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error_names.h"
#include "library.h"

namespace tqzepctl {

struct Rendering {
    int32_t format_type;
    std::string text; // as the library gives it
};

struct RecordReading {
    unsigned record = 0;
    uint64_t size = 0; // bytes asked for; on success also the bytes read
    bool ok = false;
    Failure failure;                   // when not ok
    std::vector<Rendering> renderings; // when ok: one per format asked for
};

// The payload size the layout gives the record; 4 for numbers outside the
// layout, so the library itself says why it refuses them.
uint64_t layout_size(unsigned record_no);

// What a person expects to see of a record of `size` bytes: its decimal
// value, or the dump for a block that is no number (the library renders
// such a block as empty text in every other format).
std::vector<int32_t> default_formats(uint64_t size);

// Reads the record once per format (the first failure ends it).
RecordReading read_record(const Library& library, unsigned record_no, uint64_t size,
                          const std::vector<int32_t>& formats);

// The renderings joined by one blank each.
std::string joined_text(const RecordReading& reading);

// A 4-byte record's value as an unsigned number, read through its
// hexadecimal rendering; false (and the failure) when it cannot be read.
bool read_record32(const Library& library, uint8_t record_no, uint32_t& value, Failure& failure);

} // namespace tqzepctl
