// The options of tqzepctl's commands, read in one place; each command accepts
// its own set of them. Every option with a value takes it as "--opt VALUE"
// or as "--opt=VALUE".
#pragma once

#include <cstdint>
#include <vector>

namespace tqzepctl {

// Arguments after the command words.
struct Arguments {
    int count;
    char** values;
};

enum OptionFlag : unsigned {
    kOptionFormat = 1u << 0,   // --format NAME[,NAME...], may be repeated
    kOptionSize = 1u << 1,     // --size BYTES
    kOptionJson = 1u << 2,     // --json
    kOptionInterval = 1u << 3, // --interval MS
    kOptionCount = 1u << 4,    // --count N
    kOptionOutput = 1u << 5,   // --output FILE
};

inline constexpr uint32_t kDefaultIntervalMs = 1000;
inline constexpr uint64_t kMaxIntervalMs = 3600000; // an hour between refreshes

struct Options {
    std::vector<const char*> operands; // the words that are no option, in order
    std::vector<int32_t> formats;      // in the order first asked, each once; empty: the default
    bool has_size = false;
    uint64_t size = 0;
    bool json = false;
    uint32_t interval_ms = kDefaultIntervalMs;
    uint64_t count = 0; // refreshes; 0: until ended
    const char* output = nullptr;
};

// Fills `options` from `args`, accepting the options in `accepted`. On a
// word it does not understand it reports a usage error naming it and
// returns false (the command then ends with the usage status).
bool parse_options(Arguments args, unsigned accepted, Options& options);

// The same for a command that takes options only: a word that is no option
// is refused with "<command> takes no arguments: <word>".
bool parse_options_only(Arguments args, unsigned accepted, const char* command, Options& options);

// A record number of the area, 0 to 127; false with a usage error naming
// `what` and the range otherwise.
bool parse_record_number(const char* text, unsigned& record);

// "--x" and "-x" are options; "-1" is a number (a negative station).
bool is_option_word(const char* word);

// "--help" or "-h".
bool is_help_word(const char* word);

// "dec", "hex", "bool" or "dump".
const char* format_name(int32_t format_type);
// "decimal", "hexadecimal", "boolean" or "hex dump".
const char* format_long_name(int32_t format_type);

} // namespace tqzepctl
