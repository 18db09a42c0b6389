// tqzepctl's command line: the numbers (checked against strtoull as the
// reference) and the options of every command, from words split at each NUL
// byte of the input.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tqzepctl/numbers.h"
#include "tools/tqzepctl/options.h"

namespace {

bool all_digits(const char* text, int base) {
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        const bool decimal = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!decimal && !(base == 16 && hex))
            return false;
    }
    return true;
}

// parse_number against the C library: the same value where the text is a
// plain number within max, a refusal everywhere else.
void check_number(const char* text, uint64_t max) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const int base = hex ? 16 : 10;
    bool expected = all_digits(digits, base);
    uint64_t reference = 0;
    if (expected) {
        errno = 0;
        reference = std::strtoull(digits, nullptr, base);
        expected = errno == 0 && reference <= max;
    }
    uint64_t value = 0xDEADBEEF;
    const bool parsed = tqzepctl::parse_number(text, max, value);
    if (parsed != expected || (parsed && value != reference))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxWords = 12;
    if (size < 8)
        return 0;
    uint64_t max = 0;
    std::memcpy(&max, data, sizeof max);
    if (data[0] & 1)
        max = UINT64_MAX;
    std::vector<std::string> words(1);
    for (size_t i = 8; i < size && words.size() <= kMaxWords; ++i) {
        if (data[i] == '\0')
            words.emplace_back();
        else
            words.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<char*> values;
    for (std::string& word : words) {
        check_number(word.c_str(), max);
        values.push_back(word.data());
    }
    unsigned record = 0;
    tqzepctl::parse_record_number(values[0], record);
    tqzepctl::Options options;
    tqzepctl::parse_options({static_cast<int>(values.size()), values.data()}, ~0u, options);
    for (const char* operand : options.operands)
        if (operand == nullptr)
            __builtin_trap();
    return 0;
}
