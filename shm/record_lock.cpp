// Exclusive byte-range locks on the backing file, one record or all of them.
// Tried without blocking and retried every millisecond up to the caller's time.
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_lock_seam.h"
#include "shm/shm_report.h"

namespace {

constexpr DWORD kLockFlags = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
constexpr uint32_t kRetryInterval = 1; // ms

void sleep_between_attempts(uint32_t milliseconds) {
    nanosleep_with_no_intr(milliseconds); // a failed sleep is reported; the loop goes on
}

LockRetrySleep g_retry_sleep = sleep_between_attempts;

// Milliseconds since start(), from the performance counter: the tick count
// moves in steps of about 15.6 ms on Windows, too coarse for a 50 ms time-out.
class Stopwatch {
  public:
    void start() noexcept { QueryPerformanceCounter(&start_); }
    uint64_t elapsed_ms() const noexcept {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return static_cast<uint64_t>(now.QuadPart - start_.QuadPart) * 1000 /
               static_cast<uint64_t>(frequency.QuadPart);
    }

  private:
    LARGE_INTEGER start_{};
};

struct LockRange {
    DWORD offset;
    DWORD length;
};

// Range of a lock kind; false (reported under fn) when it cannot be had.
bool lock_range_of(const char* fn, int line, uint8_t locktype, uint8_t record_no,
                   LockRange& range) {
    if (!g_shm.shm_file) {
        SetLastError(kShmErrFileNotOpened);
        SHM_REPORT_AT(fn, line, kLevelError, shm_code::kOwnError, kShmErrFileNotOpened,
                      "Mapping file has not been opened yet");
        return false;
    }
    switch (locktype) {
    case kLockAllRecords: {
        DWORD size = GetFileSize(g_shm.shm_file.get(), nullptr);
        if (size == INVALID_FILE_SIZE) {
            SHM_REPORT_AT(fn, line, kLevelError, shm_code::kSysError, GetLastError(),
                          "GetFileSize failed");
            return false;
        }
        range = {0, size};
        return true;
    }
    case kLockRecord: {
        // The layout gives the same range as the record table, view or not.
        shm_layout::RecordSpan span = shm_layout::record_span(record_no);
        range = {span.offset, span.payload_size + shm_layout::kFrameSize};
        return true;
    }
    default:
        shm_reject_at(fn, line, "Invalid argument. locktype=%d", locktype);
        return false;
    }
}

OVERLAPPED at_offset(DWORD offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = offset;
    return overlapped;
}

} // namespace

LockRetrySleep set_lock_retry_sleep(LockRetrySleep sleep) {
    LockRetrySleep before = g_retry_sleep;
    g_retry_sleep = sleep != nullptr ? sleep : sleep_between_attempts;
    return before;
}

int shm_lock_file(uint8_t locktype, uint8_t record_no, uint32_t locktime) {
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (!shm_layout::is_valid_record(record_no))
        return SHM_REJECT("Invalid argument. record_no=%d", record_no);
    if (locktime > kMaxLockTime)
        return SHM_REJECT("Invalid argument. locktime = %d msec", locktime);
    LockRange range;
    if (!lock_range_of(__func__, __LINE__, locktype, record_no, range))
        return 0;
    // At most locktime + 1 attempts, and none once locktime has passed since
    // the first: a sleep of 1 ms may last far longer. The clock starts when
    // that attempt has failed, so a free lock costs no reading of it; the
    // attempt itself takes microseconds.
    Stopwatch sinceFirstAttempt;
    for (uint32_t failed = 0;;) {
        OVERLAPPED overlapped = at_offset(range.offset);
        if (LockFileEx(g_shm.shm_file.get(), kLockFlags, 0, range.length, 0, &overlapped))
            return 1;
        const DWORD error = GetLastError();
        if (++failed == 1)
            sinceFirstAttempt.start();
        if (locktime == 0 || failed >= locktime + 1 || sinceFirstAttempt.elapsed_ms() >= locktime) {
            SHM_REPORT(kLevelError, shm_code::kSysError, error,
                       "Calling LockFileEx was timed out. locktime=%dmsec", locktime);
            SetLastError(error); // the last attempt's reason
            return 0;
        }
        g_retry_sleep(kRetryInterval);
    }
}

int shm_unlock_file(uint8_t locktype, uint8_t record_no) {
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (!shm_layout::is_valid_record(record_no))
        return SHM_REJECT("Invalid argument. record_no=%d", record_no);
    LockRange range;
    if (!lock_range_of(__func__, __LINE__, locktype, record_no, range))
        return 0;
    OVERLAPPED overlapped = at_offset(range.offset);
    if (!UnlockFileEx(g_shm.shm_file.get(), 0, range.length, 0, &overlapped)) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "UnlockFileEx failed");
        return 0;
    }
    return 1;
}

int nanosleep_with_no_intr(uint32_t milliseconds) {
    // Not alertable: no asynchronous procedure call cuts the sleep short.
    if (SleepEx(milliseconds, FALSE) != 0) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "SleepEx failed");
        return 0;
    }
    return 1;
}
