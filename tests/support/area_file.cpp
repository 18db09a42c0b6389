#include "support/area_file.h"

#include <cstring>

#include "shm/record_layout.h"

namespace tqtest {

std::vector<uint8_t> defaultArea() {
    std::vector<uint8_t> area(shm_layout::kAreaSize, 0);
    shm_layout::write_default_records(area.data());
    return area;
}

uint32_t recordOffset(uint8_t record_no) { return shm_layout::record_span(record_no).offset; }

void setPayload(std::vector<uint8_t>& area, uint8_t record_no, const std::vector<uint8_t>& bytes) {
    std::memcpy(area.data() + recordOffset(record_no) + shm_layout::kPayloadOffset, bytes.data(),
                bytes.size());
}

void setPayload32(std::vector<uint8_t>& area, uint8_t record_no, uint32_t value) {
    std::vector<uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    setPayload(area, record_no, bytes);
}

void setPayload64(std::vector<uint8_t>& area, uint8_t record_no, uint64_t value) {
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    setPayload(area, record_no, bytes);
}

} // namespace tqtest
