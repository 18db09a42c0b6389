// A strict JSON reader for checking tqzepctl's --json output: the whole text
// must be one value, with nothing a lenient parser would let pass (trailing
// commas, leading zeros, raw control characters, duplicate keys, bad escapes).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tqtest {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    std::string text; // a number as written, or a string's UTF-8 contents
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    bool has(const std::string& key) const;
    // The member's value; a Null value when there is none.
    const Json& operator[](const std::string& key) const;
    const Json& operator[](size_t index) const { return items.at(index); }
    // A number that is a whole non-negative one; the test fails otherwise.
    uint64_t asUint() const;
    // Member names in order.
    std::vector<std::string> keys() const;
};

// Parses text (one value, optionally followed by blanks); on failure says
// where in `error` and returns false.
bool parseJson(const std::string& text, Json& value, std::string& error);

// tqzepctl's "error" object: exactly code, code_hex, name, step and message
// (the line a person reads), with these values.
void expectError(const Json& error, uint64_t code, const std::string& codeHex,
                 const std::string& name, uint64_t step, const std::string& message);

} // namespace tqtest
