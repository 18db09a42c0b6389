// The process-wide attachment to the status area (no lock: one thread of a
// process uses the module at a time).
#pragma once

#include <windows.h>

#include <cstdint>

#include "shm/record_layout.h"

struct RecordTableEntry {
    uint8_t* header;       // in this process's view
    uint32_t payload_size; // bytes, from the layout
};

struct ShmAttachment {
    uint8_t* shm_base = nullptr;
    HANDLE shm_file = nullptr;
    HANDLE shm_mapping = nullptr;
    uint16_t shm_access_mode = 0;
    RecordTableEntry record_table[shm_layout::kRecordCount] = {};
};

extern ShmAttachment g_shm;

// Fills record_table from shm_base.
void fill_record_table();

// Closes the mapping and file handles and clears them, as a detach and every
// failed attach or creation do; the last error stays, so a failure's reason
// survives. The view, if any, is the caller's business.
void close_area_handles();
