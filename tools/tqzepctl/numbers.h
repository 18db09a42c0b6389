// Numbers on tqzepctl's command line, read as a person writes them.
#pragma once

#include <cstdint>

namespace tqzepctl {

// Decimal, leading zeros included ("010" is ten); hexadecimal only after
// "0x" or "0X". No sign, no blanks, nothing after the digits, at most `max`.
bool parse_number(const char* text, uint64_t max, uint64_t& value);

} // namespace tqzepctl
