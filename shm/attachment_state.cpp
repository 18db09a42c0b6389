#include "shm/attachment_state.h"

#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/stack_claim.h"
#include "util/win_handles.h"

namespace {

// Never destroyed: the end of the process lets go of the handles and views,
// as it always has. Closing them in the static destructors would race the
// logger's own end, and a close that fails would end an ending process again.
union LeftToTheProcessEnd {
    ShmAttachment attachment;
    constexpr LeftToTheProcessEnd() : attachment() {}
    ~LeftToTheProcessEnd() {}
};
LeftToTheProcessEnd g_attachment;

} // namespace

ShmAttachment& g_shm = g_attachment.attachment;

void AreaHandleTraits::close(HANDLE h) noexcept {
    close_if_valid(h);
}

void AreaViewTraits::close(uint8_t* view) noexcept {
    UnmapViewOfFile(view);
}

namespace {

// Whether this thread holds g_shm.lock already, in either mode. Kept in a slot
// of the thread's own TLS block: the compiler's thread_local goes through an
// emulation that costs more than twice as much, and a record read asks six
// times. A process out of slots falls back to it.
thread_local bool t_held_fallback = false;

DWORD held_slot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

bool this_thread_holds() {
    const DWORD slot = held_slot();
    if (slot == TLS_OUT_OF_INDEXES)
        return t_held_fallback;
    tq::LastErrorKeeper keep; // TlsGetValue clears it
    return TlsGetValue(slot) != nullptr;
}

void set_this_thread_holds(bool held) {
    const DWORD slot = held_slot();
    if (slot == TLS_OUT_OF_INDEXES) {
        t_held_fallback = held;
        return;
    }
    tq::LastErrorKeeper keep;
    TlsSetValue(slot, held ? &g_shm : nullptr);
}

} // namespace

AttachmentGuard::AttachmentGuard(Mode mode) noexcept
    : mode_(mode), outermost_(!this_thread_holds()) {
    if (!outermost_)
        return;
    if (mode_ == kExclusive)
        AcquireSRWLockExclusive(&g_shm.lock);
    else
        AcquireSRWLockShared(&g_shm.lock);
    set_this_thread_holds(true);
}

AttachmentGuard::~AttachmentGuard() {
    if (!outermost_)
        return;
    set_this_thread_holds(false);
    if (mode_ == kExclusive)
        ReleaseSRWLockExclusive(&g_shm.lock);
    else
        ReleaseSRWLockShared(&g_shm.lock);
}

void fill_record_table() {
    for (unsigned n = 0; n < shm_layout::kRecordCount; ++n) {
        shm_layout::RecordSpan span = shm_layout::record_span(static_cast<uint8_t>(n));
        g_shm.record_table[n] = {g_shm.shm_base.get() + span.offset, span.payload_size};
    }
}

void close_area_handles() {
    g_shm.shm_mapping.reset();
    g_shm.shm_file.reset();
    release_stack_claim();
}
