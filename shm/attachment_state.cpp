#include "shm/attachment_state.h"

#include "shm/lumoShmAccessPrvInfo.h"

ShmAttachment g_shm;

namespace {
// Whether this thread holds g_shm.lock already, in either mode.
thread_local bool t_holds_attachment = false;
} // namespace

AttachmentGuard::AttachmentGuard(Mode mode) noexcept
    : mode_(mode), outermost_(!t_holds_attachment) {
    if (!outermost_)
        return;
    if (mode_ == kExclusive)
        AcquireSRWLockExclusive(&g_shm.lock);
    else
        AcquireSRWLockShared(&g_shm.lock);
    t_holds_attachment = true;
}

AttachmentGuard::~AttachmentGuard() {
    if (!outermost_)
        return;
    t_holds_attachment = false;
    if (mode_ == kExclusive)
        ReleaseSRWLockExclusive(&g_shm.lock);
    else
        ReleaseSRWLockShared(&g_shm.lock);
}

void fill_record_table() {
    for (unsigned n = 0; n < shm_layout::kRecordCount; ++n) {
        shm_layout::RecordSpan span = shm_layout::record_span(static_cast<uint8_t>(n));
        g_shm.record_table[n] = {g_shm.shm_base + span.offset, span.payload_size};
    }
}

void close_area_handles() {
    DWORD error = GetLastError();
    close_if_valid(g_shm.shm_mapping);
    close_if_valid(g_shm.shm_file);
    g_shm.shm_mapping = nullptr;
    g_shm.shm_file = nullptr;
    SetLastError(error);
}
