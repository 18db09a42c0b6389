/*
 * Builds byte images of the status area and alters them in memory. The offset and payload-size
 * functions are the shared base: the default image, the payload setters and the damage table take
 * record positions from them, so a layout change belongs there first. A test starts from the
 * default image, changes payloads or applies a damage, and then writes the bytes out itself.
 */
#include "support/area_file.h"

#include <gtest/gtest.h>

namespace tqtest {

// Each frame is a 4-byte header, the payload and a 4-byte tail, so a record takes 12, 16 or 136
// bytes. Record 69 starts at 60 + 12 * 65 = 840 and record 70 at 840 + 136 = 976. Record 127
// starts at 1660 and ends exactly at 1672; higher numbers are not checked and give offsets past
// the area.
uint32_t recordOffset(uint8_t record_no) {
    if (record_no == 0)
        return 0;
    if (record_no <= 3)
        return 12 + 16 * (record_no - 1);
    if (record_no <= 68)
        return 60 + 12 * (record_no - 4);
    if (record_no == 69)
        return 840;
    return 976 + 12 * (record_no - 70);
}

uint32_t payloadSize(uint8_t record_no) {
    if (record_no >= 1 && record_no <= 3)
        return 8;
    return record_no == 69 ? 128 : 4;
}

std::vector<uint8_t> defaultArea() {
    std::vector<uint8_t> area(kAreaBytes, 0);
    for (unsigned n = 0; n < kRecords; ++n) {
        const uint8_t record = static_cast<uint8_t>(n);
        const uint32_t at = recordOffset(record);
        const uint32_t size = payloadSize(record);
        area[at] = 0xAD;
        area[at + 1] = 0x6E;
        area[at + 2] = record;
        // The size byte counts 4-byte words: 1, 2, or 32 for record 69. The tail's first two bytes
        // stay zero from the fill.
        area[at + 3] = static_cast<uint8_t>(size / 4);
        area[at + 4 + size + 2] = 0x11;
        area[at + 4 + size + 3] = 0x74;
    }
    area[4] = 1; // record 0
    return area;
}

void setPayload(std::vector<uint8_t>& area, uint8_t record_no, const std::vector<uint8_t>& bytes) {
    // A failed assertion returns from here with the area unchanged, but the caller goes on.
    // Shorter input leaves the payload's remaining bytes as they were.
    ASSERT_LE(bytes.size(), payloadSize(record_no)) << "record " << int(record_no);
    std::copy(bytes.begin(), bytes.end(), area.begin() + recordOffset(record_no) + 4);
}

void setPayload32(std::vector<uint8_t>& area, uint8_t record_no, uint32_t value) {
    std::vector<uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    setPayload(area, record_no, bytes);
}

void setPayload64(std::vector<uint8_t>& area, uint8_t record_no, uint64_t value) {
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    setPayload(area, record_no, bytes);
}

void put16(std::vector<uint8_t>& area, uint32_t offset, uint16_t value) {
    area[offset] = static_cast<uint8_t>(value & 0xFF);
    area[offset + 1] = static_cast<uint8_t>(value >> 8);
}

const std::vector<RecordDamage>& recordDamages() {
    static const std::vector<RecordDamage> damages = {
        {"header identifier", 4, [](std::vector<uint8_t>& a) { put16(a, recordOffset(4), 0x6EAE); },
         "Invalid identifier of a record header (No.4). id=0x6EAE"},
        {"record number", 5, [](std::vector<uint8_t>& a) { a[recordOffset(5) + 2] = 6; },
         "Incorrect record number of a record header. [expected=5, actual=6]"},
        {"tail reserved value", 6,
         [](std::vector<uint8_t>& a) { put16(a, recordOffset(6) + 8, 1); },
         "Incorrect reserved value of a record tail (No.6). value=0x0001"},
        {"tail identifier of the 128-byte record", 69,
         [](std::vector<uint8_t>& a) { put16(a, recordOffset(69) + 4 + 128 + 2, 0x7412); },
         "Incorrect identifier of a record tail (No.69). id=0x7412"},
        // A size byte of 2 words in record 7, with a well-formed tail forged
        // where that size would put it (over record 8's header): read as the
        // header says, it would hand out record 7's tail as payload.
        {"payload size beyond the record", 7,
         [](std::vector<uint8_t>& a) {
             // Record 7 starts at 96, so a two-word payload would span 100 to 107 and put the tail
             // at 108, where record 8 starts. This damage therefore spoils record 8 as well.
             a[recordOffset(7) + 3] = 2;
             put16(a, recordOffset(8), 0);
             put16(a, recordOffset(8) + 2, 0x7411);
         },
         "Invalid payload size of a record header (No.7). size=2, expected=1"},
        // The last record's tail would lie past the 1672-byte area: the size
        // is refused before any tail is looked at.
        {"payload size beyond the area", 127,
         [](std::vector<uint8_t>& a) { a[recordOffset(127) + 3] = 63; },
         "Invalid payload size of a record header (No.127). size=63, expected=1"},
    };
    return damages;
}

} // namespace tqtest
