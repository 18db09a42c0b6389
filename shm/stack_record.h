// The running stack's process record: which process holds the status area,
// kept by that process in a small file beside its claim in the data folder,
// which only the stack's accounts may write and every reader may read. No
// object name is involved, so no user can take the record's place first.
#pragma once

#include <cstdint>

#include "layout/product_layout.h"

namespace stack_record {

inline constexpr const auto& kFileName = tq_layout::kStackRecordFileName;

// Little-endian, as the area. The stack writes it through a view (a reader's
// byte-range lock on the file holds back no write of a view); a reader takes
// it only when it finds the same even sequence before and after reading the
// rest, so it never pairs one stack's process ID with another's start time.
// A process ID of 0: no stack holds the area (the record of one that let go
// of it, or not written yet).
struct Record {
    uint32_t sequence;      // odd while the stack writes the record
    uint32_t process_id;    // the stack's process
    uint32_t volume_serial; // the backing file this stack holds: a stack of
    uint32_t reserved;      // another profile folder is not this area's
    uint64_t file_index;
    uint64_t start_time; // the process's creation time (FILETIME, UTC)
};
static_assert(sizeof(Record) == 32, "the record's layout");

} // namespace stack_record
