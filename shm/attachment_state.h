// The process-wide attachment to the status area, and the lock that keeps the
// threads of one process from pulling it from under each other.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shm/record_layout.h"
#include "shm/stack_record.h"
#include "util/unique_resource.h"

struct RecordTableEntry {
    uint8_t* header;       // in this process's view
    uint32_t payload_size; // bytes, from the layout
};

// The attachment's handles: one that cannot be closed leaves the area in an
// undefined state, so its close ends the process (close_if_valid).
struct AreaHandleTraits {
    using type = HANDLE;
    static constexpr type empty() noexcept { return nullptr; }
    static bool is_empty(type h) noexcept { return tq::is_empty_handle(h); }
    static void close(type h) noexcept;
};
// The area's view.
struct AreaViewTraits {
    using type = uint8_t*;
    static constexpr type empty() noexcept { return nullptr; }
    static void close(type view) noexcept;
};
// A creator's view of its process record file, which says no stack once the
// view goes (the file stays).
struct StackRecordViewTraits {
    using type = stack_record::Record*;
    static constexpr type empty() noexcept { return nullptr; }
    static void close(type record) noexcept;
};
using AreaHandle = tq::UniqueResource<AreaHandleTraits>;
using AreaView = tq::UniqueResource<AreaViewTraits>;
using StackRecordView = tq::UniqueResource<StackRecordViewTraits>;

struct ShmAttachment {
    AreaView shm_base;
    AreaHandle shm_file;
    AreaHandle shm_mapping;
    uint16_t shm_access_mode = 0;
    RecordTableEntry record_table[shm_layout::kRecordCount] = {};
    // A creator's: its claim file (locked), its process record file and the
    // view it writes the record through (empty when none could be made).
    AreaHandle stack_claim;
    AreaHandle stack_record;
    StackRecordView stack_record_view;
    // Guards everything above; taken through AttachmentGuard only.
    SRWLOCK lock = SRWLOCK_INIT;
};

// Constant-initialised, so it is there before any other static starts, and
// never destroyed.
extern ShmAttachment& g_shm;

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
