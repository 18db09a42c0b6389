// The options of tqzepctl's commands, read in one place; each command accepts
// its own set of them.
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

struct Options {
    std::vector<const char*> operands; // the words that are no option, in order
    std::vector<int32_t> formats;      // in the order first asked, each once; empty: the default
    bool has_size = false;
    uint64_t size = 0;
    bool json = false;
    uint32_t interval_ms = 1000;
    uint64_t count = 0; // refreshes; 0: until ended
    const char* output = nullptr;
};

// Fills `options` from `args`, accepting the options in `accepted`. On a
// word it does not understand it prints a message naming it and returns
// false (the command then ends with the usage status).
bool parse_options(Arguments args, unsigned accepted, Options& options);

// The same for a command that takes options only: a word that is no option
// is refused with "<command> takes no arguments: <word>".
bool parse_options_only(Arguments args, unsigned accepted, const char* command, Options& options);

// Prints "what: text" ("(missing)" for no text) and returns the usage status.
int usage_error(const char* what, const char* text);

// "dec", "hex", "bool" or "dump".
const char* format_name(int32_t format_type);

} // namespace tqzepctl
