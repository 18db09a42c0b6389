// The Lumo/IP function's state (record 64) and the reason it stopped (record 65),
// updated together under both record locks; the first stop reason is kept.
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"

namespace {

constexpr uint8_t kState = shm_layout::kStateRecord;
constexpr uint8_t kReason = shm_layout::kStopReasonRecord;
constexpr size_t kValueSize = sizeof(uint32_t);
constexpr char kFunction[] = "set_lumo_state_softlumoip_info_area";

// The helper below reports under the operation's name.
#define STATE_REPORT(level, high, low, ...)                                                        \
    SHM_REPORT_AT(kFunction, __LINE__, level, high, low, __VA_ARGS__)

// Steps 5 to 10, run while both records are locked; 1 or 0.
int update_locked_records(uint32_t state, uint32_t reason) {
    using shm_code::kOwnError;
    if (!check_record_integrity(kState)) {
        STATE_REPORT(kLevelError, kOwnError, GetLastError(), "A record was corrupted (state)");
        return 0;
    }
    if (!check_record_integrity(kReason)) {
        STATE_REPORT(kLevelError, kOwnError, GetLastError(), "A record was corrupted (error code)");
        return 0;
    }
    uint32_t recorded = 0;
    if (shm_read(kReason, &recorded, kValueSize) == 0) {
        STATE_REPORT(kLevelError, kOwnError, GetLastError(), "Could not read errcode info");
        return 0;
    }
    if (recorded != 0)
        return 1; // the first stop reason stays
    if (shm_write(kState, &state, kValueSize) == 0) {
        STATE_REPORT(kLevelError, kOwnError, GetLastError(),
                     "Could not write state info. state=0x%08X size=%d", state,
                     static_cast<int>(kValueSize));
        return 0;
    }
    STATE_REPORT(kLevelInformation, shm_code::kSuccess, 0,
                 "A state of Lumo/IP function transited to 0x%08X", state);
    if (state != 0)
        return 1;
    if (shm_write(kReason, &reason, kValueSize) == 0) {
        STATE_REPORT(kLevelError, kOwnError, GetLastError(),
                     "Could not write errcode info. errcode=0x%08X", reason);
        return 0;
    }
    STATE_REPORT(kLevelInformation, shm_code::kSuccess, 0,
                 "Reason why Lumo/IP function stopped was 0x%08X", reason);
    return 1;
}

} // namespace

int set_lumo_state_softlumoip_info_area(uint32_t state, uint32_t reason, uint32_t locktime) {
    using shm_code::kOwnError;
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (locktime > kMaxLockTime)
        return SHM_REJECT("Invalid argument. locktime = %d msec", locktime);
    if (!can_access_shm(kAccessWritable)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Cannot access to a shared memory (writable)");
        return 0;
    }
    if (!shm_lock_file(kLockRecord, kState, locktime)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not lock a shared memory (state). locktime=%dmsec", locktime);
        return 0;
    }
    int result = 0;
    bool reasonLocked = shm_lock_file(kLockRecord, kReason, locktime) != 0;
    if (!reasonLocked) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not lock a shared memory (error code). locktime=%dmsec", locktime);
    } else {
        result = update_locked_records(state, reason);
    }
    DWORD error = GetLastError(); // the failure's reason survives the unlocks
    bool unlockFailed = false;
    if (!shm_unlock_file(kLockRecord, kState)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not unlock a shared memory (state)");
        unlockFailed = true;
    }
    if (reasonLocked && !shm_unlock_file(kLockRecord, kReason)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not unlock a shared memory (error code)");
        unlockFailed = true;
    }
    if (unlockFailed)
        fatal_termination();
    SetLastError(error);
    return result;
}
