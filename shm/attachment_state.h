// The process-wide attachment to the status area, and the lock that keeps the
// threads of one process from pulling it from under each other.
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
    // A creator's: its claim file (locked), its process record file and the
    // view it writes the record through (null when none could be made).
    HANDLE stack_claim = nullptr;
    HANDLE stack_record = nullptr;
    void* stack_record_view = nullptr;
    // Guards everything above; taken through AttachmentGuard only.
    SRWLOCK lock = SRWLOCK_INIT;
};

extern ShmAttachment g_shm;

// Holds g_shm's lock for a scope. A tool is meant to call the module from one
// thread at a time; one that does not must see a failed call, never a copy
// from an unmapped view or an unlock through a closed handle. So record
// operations hold the lock shared for their whole run (lock, check, copy,
// unlock), attach, detach and creation exclusive. A thread holds it once: a
// guard inside another on the same thread takes nothing, the outer one
// decides, so the operations can call each other. No operation that holds it
// shared calls one that needs it exclusive.
class AttachmentGuard {
  public:
    enum Mode { kShared, kExclusive };
    explicit AttachmentGuard(Mode mode) noexcept;
    ~AttachmentGuard();
    AttachmentGuard(const AttachmentGuard&) = delete;
    AttachmentGuard& operator=(const AttachmentGuard&) = delete;

  private:
    Mode mode_;
    bool outermost_;
};

// Fills record_table from shm_base.
void fill_record_table();

// Closes the mapping and file handles and clears them, as a detach and every
// failed attach or creation do, and lets go of a creator's claim; the last
// error stays, so a failure's reason survives. The view, if any, is the
// caller's business.
void close_area_handles();
