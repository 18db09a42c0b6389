/*
 * Turns a record's raw bytes into text. format_value looks up the format number in a table and
 * calls that row's function. The number and bool functions handle 4 or 8 bytes and write nothing
 * for other sizes, while the dump takes any size and cuts it to fit.
 */
#include "api/value_format.h"

#include <cstdio>
#include <cstring>

#include "TQZEPManagerLib.h"

namespace tqzep_api {
namespace {

constexpr size_t kWord32 = 4;
constexpr size_t kWord64 = 8;

// Copied rather than read through a cast pointer, since the payload need not be aligned.
uint32_t load32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value); // little-endian, as is x86-64
    return value;
}

uint64_t load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Four bytes are signed and eight unsigned: four FF bytes give -1, eight give
// 18446744073709551615.
void render_decimal(const uint8_t* payload, size_t size, char* text, size_t text_size) {
    if (size == kWord32)
        std::snprintf(text, text_size, "%d", static_cast<int32_t>(load32(payload)));
    else if (size == kWord64)
        std::snprintf(text, text_size, "%llu", static_cast<unsigned long long>(load64(payload)));
}

// Only the 4-byte form is padded, to at least four digits: 31 gives 0x001f there and 0x1f from
// eight bytes.
void render_hex(const uint8_t* payload, size_t size, char* text, size_t text_size) {
    if (size == kWord32)
        std::snprintf(text, text_size, "0x%04x", load32(payload));
    else if (size == kWord64)
        std::snprintf(text, text_size, "0x%llx", static_cast<unsigned long long>(load64(payload)));
}

// Only exactly 1 is true; 2 gives "false".
void render_bool(const uint8_t* payload, size_t size, char* text, size_t text_size) {
    bool one;
    if (size == kWord32)
        one = load32(payload) == 1;
    else if (size == kWord64)
        one = load64(payload) == 1;
    else
        return;
    std::snprintf(text, text_size, "%s", one ? "true" : "false");
}

void render_dump(const uint8_t* payload, size_t size, char* text, size_t text_size) {
    constexpr size_t kDigitsPerByte = 2;
    // One byte is kept for the terminator, so text_size must not be 0. A text_size of 10 holds 4
    // bytes.
    size_t fitting = (text_size - 1) / kDigitsPerByte;
    if (size > fitting)
        size = fitting;
    for (size_t i = 0; i < size; ++i)
        std::snprintf(text + kDigitsPerByte * i, kDigitsPerByte + 1, "%02x", payload[i]);
}

struct FormatRule {
    int32_t format_type;
    void (*render)(const uint8_t* payload, size_t size, char* text, size_t text_size);
};

constexpr FormatRule kFormatRules[] = {
    {TQZEP_FORMAT_DECIMAL, render_decimal},
    {TQZEP_FORMAT_HEX, render_hex},
    {TQZEP_FORMAT_BOOL, render_bool},
    {TQZEP_FORMAT_DUMP, render_dump},
};

} // namespace

bool format_value(int32_t format_type, const uint8_t* payload, size_t size, char* text,
                  size_t text_size) {
    for (const FormatRule& rule : kFormatRules) {
        if (rule.format_type != format_type)
            continue;
        // Leaves an empty string when the function writes nothing for this size; the result is
        // still true.
        text[0] = '\0';
        rule.render(payload, size, text, text_size);
        return true;
    }
    return false;
}

} // namespace tqzep_api
