// The running stack's claim: held from a successful creation until the
// stack's process ends, released by the system however it ends, so that a
// stack that is gone looks gone while its file still says "running".
#include "shm/area_path.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"
#include "util/win_handles.h"

namespace {

OVERLAPPED claim_position() {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(shm_layout::kStackClaimOffset);
    overlapped.OffsetHigh = static_cast<DWORD>(shm_layout::kStackClaimOffset >> 32);
    return overlapped;
}

// A presence probe holds a shared lock on the claim for a moment; a stack
// that starts just then tries again, 1 ms apart, for this long (counted in
// time: a 1 ms sleep may last a whole timer tick) before it gives up.
constexpr ULONGLONG kClaimPatience = 200; // ms

} // namespace

int take_stack_claim(HANDLE file) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        OVERLAPPED overlapped = claim_position();
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       shm_layout::kStackClaimLength, 0, &overlapped))
            return 1;
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION) {
            SHM_REPORT(kLevelError, shm_code::kSysError, error, "LockFileEx failed");
            return 0;
        }
        if (GetTickCount64() - start >= kClaimPatience) {
            SetLastError(kShmErrStackRunning);
            SHM_REPORT(kLevelError, shm_code::kOwnError, kShmErrStackRunning,
                       "Another stack holds the status area");
            return 0;
        }
        Sleep(1);
    }
}

int query_stack_presence(int* present) {
    if (present == nullptr)
        return SHM_REJECT("Invalid argument. present=%p", static_cast<void*>(present));
    AreaLocation where;
    if (!area_data_folder(__func__, "GetEnvironmentVariable failed", where) ||
        !append_backing_file_name(__func__, where))
        return 0;
    tq::UniqueFile file(open_plain_backing_file(__func__, where, GENERIC_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (!file)
        return 0;
    // A shared lock conflicts with the stack's exclusive one and with nothing
    // a reader holds; it is given back at once.
    OVERLAPPED overlapped = claim_position();
    if (LockFileEx(file.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, shm_layout::kStackClaimLength, 0,
                   &overlapped)) {
        overlapped = claim_position();
        UnlockFileEx(file.get(), 0, shm_layout::kStackClaimLength, 0, &overlapped);
        *present = 0;
        return 1;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "LockFileEx failed");
        return 0;
    }
    *present = 1;
    return 1;
}
