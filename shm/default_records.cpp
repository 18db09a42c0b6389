// The defaults when another process keeps a record locked. Readers take the
// same locks as writers and may hold one as long as they like; a reader must
// not keep a stack from starting. So each record is written under its own
// lock, and one whose lock stays held is written all the same: only its
// holder could be reading it.
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"

int write_default_records_past_locks() {
    constexpr uint32_t kRecordLockTime = 1; // ms: a tool's read holds one for microseconds
    unsigned held = 0;
    for (unsigned n = 0; n < shm_layout::kRecordCount; ++n) {
        const uint8_t record_no = static_cast<uint8_t>(n);
        const bool locked = shm_lock_file(kLockRecord, record_no, kRecordLockTime) != 0;
        if (!locked && GetLastError() != ERROR_LOCK_VIOLATION)
            return 0;
        shm_layout::write_default_record(g_shm.shm_base.get(), record_no);
        if (!locked)
            ++held;
        else if (!shm_unlock_file(kLockRecord, record_no)) {
            SHM_REPORT(kLevelError, shm_code::kOwnError, GetLastError(),
                       "Could not unlock a shared memory. record_no=%u", n);
            fatal_termination();
        }
    }
    SHM_REPORT(kLevelWarning, shm_code::kOwnWarning, ERROR_LOCK_VIOLATION,
               "Records locked by another process were written without their lock. count=%u", held);
    return 1;
}
