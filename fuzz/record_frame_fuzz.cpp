// The record frame and table checks and the checked copies over an area whose
// bytes come from outside (the backing file is readable, and writable by the
// stack's accounts). The area is a heap block of exactly 1672 bytes, so a
// check that lets a copy or a tail read leave a record past the area's end is
// caught by AddressSanitizer; the copies' buffers are exact too.
//
// Input: a control byte (access mode in bits 0-1; bit 2: patches), the buffer
// size in words, then either the area's bytes, laid over a fresh area (records
// with default frames; every record is checked), or patches of three bytes
// each (offset, little-endian, then the byte) with which short inputs reach
// the last records too (the records they touch are checked, and one number
// past the last).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"

namespace {

constexpr size_t kArea = 1672;
constexpr size_t kPrefix = 2;

void check_record(uint8_t record_no, size_t buf_size) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[buf_size == 0 ? 1 : buf_size]);
    check_record_integrity(record_no);
    const size_t read = shm_read(record_no, buffer.get(), buf_size);
    if (read > buf_size)
        __builtin_trap(); // a copy never reports more than the buffer holds
    read_data_from_softlumoip_info_area(record_no, buffer.get(), buf_size, 0);
    std::memset(buffer.get(), 0x5A, buf_size);
    if (g_shm.shm_access_mode == kAccessWritable) {
        shm_write(record_no, buffer.get(), buf_size);
        write_data_to_softlumoip_info_area(record_no, buffer.get(), buf_size, 0);
    }
}

// The record whose frame holds the area's byte at offset.
unsigned record_at(size_t offset) {
    unsigned n = 0;
    while (n + 1 < shm_layout::kRecordCount &&
           shm_layout::record_span(static_cast<uint8_t>(n + 1)).offset <= offset)
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix)
        return 0;
    std::unique_ptr<uint8_t[]> area(new uint8_t[kArea]);
    shm_layout::write_default_records(area.get());
    bool touched[shm_layout::kRecordCount + 1] = {};
    touched[shm_layout::kRecordCount] = true; // one past the last
    if (data[0] & 4) {
        for (size_t i = kPrefix; i + 2 < size; i += 3) {
            const size_t offset = (data[i] | data[i + 1] << 8) % kArea;
            area[offset] = data[i + 2];
            touched[record_at(offset)] = true;
        }
    } else {
        std::memcpy(area.get(), data + kPrefix, std::min(size - kPrefix, kArea));
        std::fill(std::begin(touched), std::end(touched), true);
    }

    g_shm.shm_base.reset(area.get());    // lent, taken back below
    g_shm.shm_access_mode = data[0] & 3; // none, read-only, writable, invalid
    fill_record_table();
    const size_t buf_size = static_cast<size_t>(data[1] % 40) * 4; // 0 to 156 bytes
    for (unsigned n = 0; n <= shm_layout::kRecordCount; ++n)
        if (touched[n])
            check_record(static_cast<uint8_t>(n), buf_size);
    g_shm.shm_base.release();
    return 0;
}
