// Backing files of the status area, built byte by byte for tests from the
// layout as other programs know it (not from the library's record table).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tqtest {

inline constexpr uint32_t kAreaBytes = 1672;
inline constexpr unsigned kRecords = 128;

// Where record n's header lies in the area, and its payload size in bytes.
uint32_t recordOffset(uint8_t record_no);
uint32_t payloadSize(uint8_t record_no);

// The 1672 bytes of a new area: every record framed (AD 6E, number, words;
// 00 00 11 74), record 0 = 1, every other payload 0.
std::vector<uint8_t> defaultArea();

// Replaces record n's payload (little-endian bytes, at most its size).
void setPayload(std::vector<uint8_t>& area, uint8_t record_no, const std::vector<uint8_t>& bytes);
void setPayload32(std::vector<uint8_t>& area, uint8_t record_no, uint32_t value);
void setPayload64(std::vector<uint8_t>& area, uint8_t record_no, uint64_t value);
// A little-endian 16-bit value at a byte offset of the area.
void put16(std::vector<uint8_t>& area, uint32_t offset, uint16_t value);

// One way a record's frame can be damaged so that a read must refuse it. Each
// damage touches a record of its own (and no record above 8 but 69 and 127),
// so all of them can be applied to one area.
struct RecordDamage {
    const char* what;
    uint8_t record; // the record to read
    void (*apply)(std::vector<uint8_t>& area);
    const char* check; // the integrity check's message
};
const std::vector<RecordDamage>& recordDamages();
// Test parameters print as their description.
inline void PrintTo(const RecordDamage& damage, std::ostream* os) {
    *os << damage.what;
}

} // namespace tqtest
