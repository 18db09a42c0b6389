// Renders a record's payload as the text a management tool asked for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tqzep_api {

// Longest text: a 128-byte payload as a hex dump (256 digits) and its terminator
// fits with room to spare.
constexpr size_t kValueTextSize = 512;

// Renders `size` little-endian payload bytes in format type 0 (decimal),
// 1 (hexadecimal), 2 (boolean) or 3 (hex dump) into `text` (`text_size` bytes,
// at least 1), always terminated. Numbers and booleans exist for 4- and 8-byte
// payloads only; other sizes give an empty text. An unknown format type returns
// false and leaves `text` untouched.
bool format_value(int32_t format_type, const uint8_t* payload, size_t size, char* text,
                  size_t text_size);

} // namespace tqzep_api
