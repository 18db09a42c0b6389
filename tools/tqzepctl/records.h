// One record read through the library in each rendering asked for; what the
// text, JSON, watch and metrics outputs are made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "tools/common/error_names.h"

namespace tqzepctl {

// Record numbers of the area: 0 to kLastRecord.
inline constexpr unsigned kLastRecord = 127;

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

// The payload size the layout gives the record (0 to 127).
uint64_t layout_size(unsigned record_no);

// What a person expects to see of a record of `size` bytes: its decimal
// value, or the dump for a block that is no number (the library renders
// such a block as empty text in every other format).
std::vector<int32_t> default_formats(uint64_t size);

// Reads the record once per format (the first failure ends it).
RecordReading read_record(const Library& library, unsigned record_no, uint64_t size,
                          const std::vector<int32_t>& formats);

// Whether a record of `size` bytes has the rendering: a block that is no
// number has its dump only (the library gives an empty text for the rest).
bool has_rendering(uint64_t size, int32_t format_type);
bool rendering_missing(const RecordReading& reading, const Rendering& rendering);

// "no decimal value: record 69 is a 128-byte block (--format dump shows it)".
std::string missing_rendering_text(unsigned record, uint64_t size, int32_t format_type);

// The text above for the first of `formats` that a record of `size` bytes
// has not (a wrong command line), or empty when it has them all.
std::string rendering_refusal(unsigned record, uint64_t size, const std::vector<int32_t>& formats);

// The renderings joined by one blank each; labelled ("dec: 42 hex: 0x002a")
// when there are several.
std::string joined_text(const RecordReading& reading);

// The record's value as a number, as its decimal rendering has it (4-byte
// records signed, 8-byte unsigned), when a rendering gives it and it fits
// in the 53 bits a JSON number holds exactly; false otherwise.
bool record_number(const RecordReading& reading, int64_t& number);

// A 4-byte state record (64 or 65), or why it could not be read.
struct StateValue {
    bool ok = false;
    uint32_t value = 0;
    Failure failure; // when not ok
};
StateValue read_state(const Library& library, uint8_t record_no);

} // namespace tqzepctl
