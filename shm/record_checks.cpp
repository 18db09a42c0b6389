// Access-mode check and the header-and-tail check of a record.
#include <cstring>

#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"

namespace {

// Copies the bytes because p need not be aligned for a 16-bit load.
uint16_t read16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value); // the area is little-endian, as is x86-64
    return value;
}

// Called after the report, where there is one, so that code is the last error the caller sees
// whatever reporting did to it.
int refuse_access(DWORD code) {
    SetLastError(code);
    return 0;
}

int corrupted() {
    SetLastError(kShmErrCorrupted);
    return 0;
}

} // namespace

int can_access_shm(uint16_t needed) {
    using shm_code::kOwnError;
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (!g_shm.shm_base) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrNotAttached,
                   "A process has not been attached to a shared memory yet. access_mode=%d",
                   needed);
        return refuse_access(kShmErrNotAttached);
    }
    uint16_t mode = g_shm.shm_access_mode;
    if (mode == kAccessNone) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrNoPermission,
                   "No permission to access a shared memory.");
        return refuse_access(kShmErrNoPermission);
    }
    if (mode > kAccessWritable) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrInvalidAccessMode,
                   "Invalid shm_access_mode was set. shm_access_mode=%d", mode);
        return refuse_access(kShmErrInvalidAccessMode);
    }
    if (mode < needed) {
        SHM_REPORT(
            kLevelError, kOwnError, kShmErrNoPermission,
            "Do not have enough permission to access a shared memory. [actual=%d, expected=%d]",
            mode, needed);
        return refuse_access(kShmErrNoPermission);
    }
    return 1;
}

int check_record_integrity(uint8_t record_no) {
    using shm_code::kOwnError;
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (!shm_layout::is_valid_record(record_no))
        return SHM_REJECT("Invalid argument. record_no=%d", record_no);
    if (!g_shm.shm_base)
        return refuse_access(kShmErrNotAttached);
    const RecordTableEntry& entry = g_shm.record_table[record_no];
    const uint8_t* header = entry.header;
    uint16_t id = read16(header + shm_layout::kHeaderIdOffset);
    if (id != shm_layout::kHeaderId) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrCorrupted,
                   "Invalid identifier of a record header (No.%d). id=0x%04X", record_no, id);
        return corrupted();
    }
    uint8_t number = header[shm_layout::kHeaderNumberOffset];
    if (number != record_no) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrCorrupted,
                   "Incorrect record number of a record header. [expected=%d, actual=%d]",
                   record_no, number);
        return corrupted();
    }
    uint32_t words = header[shm_layout::kHeaderWordsOffset];
    if (!shm_layout::is_valid_header_size(words, entry.payload_size)) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrCorrupted,
                   "Invalid payload size of a record header (No.%d). size=%d, expected=%d",
                   record_no, static_cast<int>(words), static_cast<int>(entry.payload_size / 4));
        return corrupted();
    }
    const uint8_t* tail = header + shm_layout::kPayloadOffset + size_t{words} * 4;
    uint16_t reserved = read16(tail);
    if (reserved != shm_layout::kTailReserved) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrCorrupted,
                   "Incorrect reserved value of a record tail (No.%d). value=0x%04X", record_no,
                   reserved);
        return corrupted();
    }
    uint16_t tailId = read16(tail + 2);
    if (tailId != shm_layout::kTailId) {
        SHM_REPORT(kLevelError, kOwnError, kShmErrCorrupted,
                   "Incorrect identifier of a record tail (No.%d). id=0x%04X", record_no, tailId);
        return corrupted();
    }
    return 1;
}
