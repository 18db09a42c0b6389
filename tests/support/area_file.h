// Backing files of the status area, built byte by byte for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tqtest {

// The 1672 bytes of a new area: every record framed, record 0 = 1.
std::vector<uint8_t> defaultArea();

// Replaces record n's payload (little-endian bytes, at most its size).
void setPayload(std::vector<uint8_t>& area, uint8_t record_no, const std::vector<uint8_t>& bytes);
void setPayload32(std::vector<uint8_t>& area, uint8_t record_no, uint32_t value);
void setPayload64(std::vector<uint8_t>& area, uint8_t record_no, uint64_t value);

// Offset of record n's header in the area.
uint32_t recordOffset(uint8_t record_no);

} // namespace tqtest
