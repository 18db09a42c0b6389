// Copying a record's payload out of the area or into it, under the record's lock.
#include <cstring>

#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"

namespace {

// Makes no checks of its own: record_no must be valid and the area attached, which check_copy
// establishes before either copy gets here.
uint8_t* payload_of(uint8_t record_no) {
    return g_shm.record_table[record_no].header + shm_layout::kPayloadOffset;
}

// The argument checks of every copy, in parameter order, reported under fn.
bool check_arguments(const char* fn, uint8_t record_no, const void* buf, size_t buf_size,
                     bool empty_buffer_allowed) {
    if (!shm_layout::is_valid_record(record_no)) {
        shm_reject_at(fn, __LINE__, "Invalid argument. record_no=%d", record_no);
        return false; // here, so that the table index after this check is plainly in range
    }
    if (buf == nullptr)
        return shm_reject_at(fn, __LINE__, "Invalid argument. buf=null");
    // A header counts its payload in 32-bit words, so a size such as 6 is refused for reads and
    // writes alike. Size 0 gets through only where the caller allows it.
    if ((buf_size == 0 && !empty_buffer_allowed) || buf_size % 4 != 0)
        return shm_reject_at(fn, __LINE__, "Invalid argument. buf_size=%zd", buf_size);
    return true;
}

// What differs between the two copy steps' checks.
struct CopyCheck {
    bool empty_buffer_allowed; // a read of 0 bytes passes the size check
    const char* size_refused;  // the buffer does not suit the record
};

// An empty read passes the argument check but still fails later: a valid header announces at least
// 4 bytes, and 0 < 4 gives the message below, which tells the size actually needed.
constexpr CopyCheck kReadCheck = {
    true,
    "Could not read a record (No.%d) due to invalid argument. [buf size: arg=%d, actual=%d]",
};
// Size 0 must be refused early here. It would pass the later test against the record's size, and
// the write would then return 0, which callers take for failure.
constexpr CopyCheck kWriteCheck = {
    false,
    "Could not write to a record (No.%d) due to invalid argument. [buf size: arg=%d, actual=%d]",
};

// The checks both copy steps make, reported under fn; on success the payload
// size the record's own header announces.
bool check_copy(const char* fn, const CopyCheck& kind, uint8_t record_no, const void* buf,
                size_t buf_size, uint32_t& actual) {
    if (!check_arguments(fn, record_no, buf, buf_size, kind.empty_buffer_allowed))
        return false;
    if (!g_shm.shm_base) {
        SetLastError(kShmErrNotAttached);
        return false;
    }
    const RecordTableEntry& entry = g_shm.record_table[record_no];
    const uint32_t words = entry.header[shm_layout::kHeaderWordsOffset];
    // A header may never let a copy run past its record (nor past the area).
    if (!shm_layout::is_valid_header_size(words, entry.payload_size)) {
        SetLastError(kShmErrCorrupted);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, kShmErrCorrupted,
                      "A record (No.%d) was corrupted", record_no);
        return false;
    }
    actual = words * 4;
    return true;
}

size_t refuse_buffer_size(const char* fn, const CopyCheck& kind, uint8_t record_no, size_t buf_size,
                          uint32_t actual) {
    return shm_reject_at(fn, __LINE__, kind.size_refused, record_no, static_cast<int>(buf_size),
                         static_cast<int>(actual));
}

// What differs between the locked read and the locked write.
struct LockedCopy {
    uint16_t needed_mode;
    const char* access_refused;
    const char* locktime_invalid;
    const char* copy_failed;
    size_t (*copy)(uint8_t record_no, void* buf, size_t buf_size);
};

size_t read_copy(uint8_t record_no, void* buf, size_t buf_size) {
    return shm_read(record_no, buf, buf_size);
}
// Needed for its type: shm_write takes a const void*, so its address does not fit
// LockedCopy::copy.
size_t write_copy(uint8_t record_no, void* buf, size_t buf_size) {
    return shm_write(record_no, buf, buf_size);
}

constexpr LockedCopy kLockedRead = {
    kAccessReadOnly,
    "Cannot access to a shared memory (readable)",
    "Invalid argument. locktime = %d msec",
    "Read shm error. record=%d buf_size=%d",
    read_copy,
};
constexpr LockedCopy kLockedWrite = {
    kAccessWritable,
    "Cannot access to a shared memory (writable)",
    "Invalid argument. locktime = %dmsec",
    "Write shm error. record=%d buf_size=%d",
    write_copy,
};

// Runs the cheap checks first, then lock, integrity check, copy and unlock. Returns the number of
// bytes copied, or 0 with the reason as the last error.
size_t locked_copy(const LockedCopy& kind, const char* fn, uint8_t record_no, void* buf,
                   size_t buf_size, uint32_t locktime) {
    using shm_code::kOwnError;
    // Stays in force until after the unlock. The functions called below take a shared guard of
    // their own while this one is held, so shared guards must be able to nest.
    AttachmentGuard shared(AttachmentGuard::kShared);
    // An empty buffer is refused for reads too, unlike in a direct call of shm_read.
    if (!check_arguments(fn, record_no, buf, buf_size, false))
        return 0;
    if (locktime > kMaxLockTime)
        return shm_reject_at(fn, __LINE__, kind.locktime_invalid, locktime);
    // Checked before locking, so that a refusal has nothing to undo.
    if (!can_access_shm(kind.needed_mode)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, kOwnError, GetLastError(), "%s",
                      kind.access_refused);
        return 0;
    }
    // The lock covers the whole frame, header and tail included. Once it is held, each path must
    // run through the unlock below; an early return would leave the record locked.
    if (!shm_lock_file(kLockRecord, record_no, locktime)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, kOwnError, GetLastError(),
                      "Could not lock a shared memory. record_no=%d, locktime=%dmsec", record_no,
                      locktime);
        return 0;
    }
    size_t result = 0;
    // Done under the lock, so that a writer using the same lock cannot change the record between
    // this check and the copy.
    if (!check_record_integrity(record_no)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, kOwnError, GetLastError(),
                      "A record (No.%d) was corrupted", record_no);
    } else {
        result = kind.copy(record_no, buf, buf_size);
        // 0 can only mean failure, since empty buffers were refused above and a valid record holds
        // at least 4 bytes.
        if (result == 0)
            SHM_REPORT_AT(fn, __LINE__, kLevelError, kOwnError, GetLastError(), kind.copy_failed,
                          record_no, static_cast<int>(buf_size));
    }
    DWORD error = GetLastError(); // the copy's reason survives the unlock
    if (!shm_unlock_file(kLockRecord, record_no)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, kOwnError, GetLastError(),
                      "Could not unlock a shared memory. record=%d", record_no);
        // Going on would keep the record locked against other users; the end of the process
        // releases it.
        fatal_termination();
    }
    SetLastError(error);
    return result;
}

} // namespace

// Returns the size the record announces, which may be less than buf_size.
size_t read_data_from_softlumoip_info_area(uint8_t record_no, void* buf, size_t buf_size,
                                           uint32_t locktime) {
    return locked_copy(kLockedRead, __func__, record_no, buf, buf_size, locktime);
}

size_t write_data_to_softlumoip_info_area(uint8_t record_no, const void* buf, size_t buf_size,
                                          uint32_t locktime) {
    // The write only reads from buf.
    return locked_copy(kLockedWrite, __func__, record_no, const_cast<void*>(buf), buf_size,
                       locktime);
}

// Takes no record lock and looks at the header's size byte only. A caller that needs a consistent
// record locks and checks it first, as locked_copy does.
size_t shm_read(uint8_t record_no, void* buf, size_t buf_size) {
    AttachmentGuard shared(AttachmentGuard::kShared);
    uint32_t actual = 0;
    if (!check_copy(__func__, kReadCheck, record_no, buf, buf_size, actual))
        return 0;
    // A short buffer is refused, not filled in part. A longer one is accepted: 8 bytes for a
    // 4-byte record get 4 bytes, the rest stays untouched, and 4 is returned.
    if (buf_size < actual)
        return refuse_buffer_size(__func__, kReadCheck, record_no, buf_size, actual);
    std::memcpy(buf, payload_of(record_no), actual);
    return actual;
}

// Like shm_read, relies on the caller for the record lock.
size_t shm_write(uint8_t record_no, const void* buf, size_t buf_size) {
    AttachmentGuard shared(AttachmentGuard::kShared);
    uint32_t actual = 0;
    if (!check_copy(__func__, kWriteCheck, record_no, buf, buf_size, actual))
        return 0;
    // The limit is the size in the header, which a write leaves as it is. Writing 4 bytes to an
    // 8-byte record replaces the first half, keeps the second, and later reads still return 8.
    if (actual < buf_size)
        return refuse_buffer_size(__func__, kWriteCheck, record_no, buf_size, actual);
    std::memcpy(payload_of(record_no), buf, buf_size);
    return buf_size;
}
