// Reads one record through the checked, locked read and hands it to the caller
// as text.
#include <cstring>

#include "api/result_records.h"
#include "api/value_format.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"

using namespace tqzep_api;

namespace {
constexpr uint32_t kReadLockTime = 50; // ms
} // namespace

// Writes to text only in the last step, so the caller's buffer is unchanged on every failure.
extern "C" SoftLumoIpResult* ReadDataFromSoftLumoIp(uint8_t record_no, uint64_t expected_size,
                                                    int32_t format_type, char* text,
                                                    uint64_t text_size) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_READ);
    if (text == nullptr) {
        result->error_code = TQZEP_ERR_NO_BUFFER;
        return result;
    }
    uint8_t payload[shm_layout::kMaxPayloadSize] = {};
    size_t read =
        read_data_from_softlumoip_info_area(record_no, payload, sizeof payload, kReadLockTime);
    if (read == 0) {
        // Taken straight after the failed read, before another call can change the thread's last
        // error.
        result->error_code = failure_code();
        return result;
    }
    // Stored before the size check, so a caller that expected 4 bytes of an 8-byte record gets the
    // mismatch error together with the real size, 8.
    result->value = read;
    if (expected_size != read) {
        result->error_code = TQZEP_ERR_SIZE_MISMATCH;
        return result;
    }
    char rendered[kValueTextSize] = {};
    if (!format_value(format_type, payload, read, rendered, sizeof rendered)) {
        result->error_code = TQZEP_ERR_INVALID_FORMAT;
        return result;
    }
    // The length excludes the terminator: "true" has length 4 and needs a text_size of at least 5.
    size_t length = std::strlen(rendered);
    if (text_size <= length) { // no room for the terminator
        result->error_code = TQZEP_ERR_BUFFER_TOO_SMALL;
        return result;
    }
    std::memcpy(text, rendered, length + 1);
    return result;
}
