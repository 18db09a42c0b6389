// The record layout against the header-size check: for any record number and
// payload-size byte a header may carry, a size the check accepts keeps the
// payload and the tail inside the record's own span, and the spans tile the
// 1672-byte area. A fresh area written into an exact heap block passes every
// frame check.
#include <cstdint>
#include <memory>

#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"

namespace {

constexpr uint32_t kArea = 1672;
constexpr uint32_t kFrame = 8; // 4-byte header, 4-byte tail

void check_span(uint8_t record_no, uint8_t words) {
    if (!shm_layout::is_valid_record(record_no))
        return;
    const shm_layout::RecordSpan span = shm_layout::record_span(record_no);
    if (span.payload_size == 0 || span.payload_size % 4 != 0 ||
        span.offset + span.payload_size + kFrame > kArea)
        __builtin_trap();
    if (record_no + 1u < shm_layout::kRecordCount &&
        shm_layout::record_span(static_cast<uint8_t>(record_no + 1)).offset !=
            span.offset + span.payload_size + kFrame)
        __builtin_trap();
    // Header, payload of the announced size, tail: all within the record.
    if (shm_layout::is_valid_header_size(words, span.payload_size) &&
        4 + words * 4u + 4 > span.payload_size + kFrame)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2)
        check_span(data[i], data[i + 1]);

    std::unique_ptr<uint8_t[]> area(new uint8_t[kArea]);
    shm_layout::write_default_records(area.get());
    g_shm.shm_base.reset(area.get()); // lent, taken back below
    fill_record_table();
    for (unsigned n = 0; n < shm_layout::kRecordCount; ++n)
        if (!check_record_integrity(static_cast<uint8_t>(n)))
            __builtin_trap();
    g_shm.shm_base.release();
    return 0;
}
