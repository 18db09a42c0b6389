// The running stack's process record: which process holds the status area,
// kept by that process in a page-file section of its own that only the
// stack's accounts may write, and read by every tool.
#pragma once

#include <cstdint>

#include "layout/product_layout.h"

namespace stack_record {

inline constexpr const auto& kName = tq_layout::kStackProcessRecordName;

// Little-endian, as the area. A process ID of 0: no stack holds the area
// (the record of one that let go of it, or not written yet).
struct Record {
    uint32_t process_id;    // written last
    uint32_t volume_serial; // the backing file this stack holds: a stack of
    uint64_t file_index;    // another profile folder is not this area's
    uint64_t start_time;    // the process's creation time (FILETIME, UTC)
};
static_assert(sizeof(Record) == 24, "the record's layout");

} // namespace stack_record
