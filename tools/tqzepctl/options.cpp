/*
 * Turns the words after a command into an Options value. Two tables drive it: one maps format
 * names to the library's format types and back, the other ties each option to its flag, whether it
 * wants a value, and the message for a bad one. parse_options walks the words once, looks each
 * option up among those the command accepts, and hands the value to apply, which checks and stores
 * it. The first word that does not fit is reported through usage_error and ends the walk, so the
 * outcome mode has to be set beforehand.
 */
#include "options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "TQZEPManagerLib.h"
#include "numbers.h"
#include "outcome.h"
#include "records.h"
#include "tools/common/nearest_word.h"

namespace tqzepctl {
namespace {

struct FormatName {
    const char* name;
    const char* long_name;
    int32_t format_type;
};

constexpr FormatName kFormatNames[] = {
    {"dec", "decimal", TQZEP_FORMAT_DECIMAL},
    {"hex", "hexadecimal", TQZEP_FORMAT_HEX},
    {"bool", "boolean", TQZEP_FORMAT_BOOL},
    {"dump", "hex dump", TQZEP_FORMAT_DUMP},
};

// "dec,hex" adds both, in that order. A format already asked for is not added
// again: each rendering is one line, and one name in a JSON object.
bool parse_formats(const char* text, std::vector<int32_t>& formats) {
    if (text == nullptr || *text == '\0')
        return false;
    std::string list(text);
    // The <= matters for a trailing comma: for "dec," the size is 4 and start becomes 4, so one
    // more round looks up an empty name and refuses the list; with < it would pass.
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        const FormatName* found = nullptr;
        for (const FormatName& entry : kFormatNames)
            if (name == entry.name)
                found = &entry;
        if (found == nullptr)
            return false;
        // Repeated --format options share this vector, so the search also covers names from
        // earlier ones: "--format hex --format dec,hex" gives hex, then dec.
        if (std::find(formats.begin(), formats.end(), found->format_type) == formats.end())
            formats.push_back(found->format_type);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

struct OptionRule {
    const char* name;
    OptionFlag flag;
    bool takes_value;
    const char* message; // when the value is missing or wrong
};

constexpr OptionRule kOptionRules[] = {
    {"--format", kOptionFormat, true, "--format must be dec, hex, bool or dump"},
    {"--size", kOptionSize, true, "--size must be a number of bytes, 0 to 18446744073709551615"},
    {"--json", kOptionJson, false, nullptr},
    {"--interval", kOptionInterval, true, "--interval must be 1 to 3600000 milliseconds"},
    {"--count", kOptionCount, true,
     "--count must be a number of refreshes, 1 to 18446744073709551615"},
    {"--output", kOptionOutput, true, "--output needs a file name"},
};

bool apply(const OptionRule& rule, const char* value, Options& options) {
    uint64_t number = 0;
    switch (rule.flag) {
    case kOptionFormat:
        return parse_formats(value, options.formats);
    case kOptionSize:
        // has_size tells a given 0 from no --size at all, since size is 0 in both cases.
        options.has_size = parse_number(value, UINT64_MAX, options.size);
        return options.has_size;
    case kOptionJson:
        options.json = true;
        return true;
    case kOptionInterval:
        // At most 3600000 gets through, so the cast to 32 bits below loses nothing.
        if (!parse_number(value, kMaxIntervalMs, number) || number == 0)
            return false;
        options.interval_ms = static_cast<uint32_t>(number);
        return true;
    case kOptionCount:
        // A typed 0 is refused because in Options it stands for no limit, which is had by leaving
        // the option out.
        return parse_number(value, UINT64_MAX, options.count) && options.count != 0;
    case kOptionOutput:
        options.output = value;
        return value != nullptr && *value != '\0';
    }
    return false;
}

// The options a command accepts, and help, for a suggestion.
std::vector<std::string> option_names(unsigned accepted) {
    std::vector<std::string> names;
    for (const OptionRule& entry : kOptionRules)
        if ((accepted & entry.flag) != 0)
            names.push_back(entry.name);
    // It has no entry in kOptionRules, so it is added by hand.
    names.push_back("--help");
    return names;
}

} // namespace

bool is_option_word(const char* word) {
    // A lone "-" and an empty word count as operands. The empty word fails the first test, so
    // word[1] is read only when it exists.
    return word[0] == '-' && word[1] != '\0' && !(word[1] >= '0' && word[1] <= '9');
}

bool parse_options(Arguments args, unsigned accepted, Options& options) {
    for (int i = 0; i < args.count; ++i) {
        const char* word = args.values[i];
        if (!is_option_word(word)) {
            options.operands.push_back(word);
            continue;
        }
        // "--opt=value" is "--opt value".
        const char* equals = std::strchr(word, '=');
        const std::string name = equals ? std::string(word, equals) : std::string(word);
        // An option that exists but is not in accepted finds no rule either, and is reported as
        // unknown.
        const OptionRule* rule = nullptr;
        for (const OptionRule& entry : kOptionRules)
            if ((accepted & entry.flag) != 0 && name == entry.name)
                rule = &entry;
        if (rule == nullptr) {
            usage_error("unknown option: " + name +
                        tool_words::did_you_mean(name, option_names(accepted)));
            return false;
        }
        if (!rule->takes_value && equals != nullptr) {
            usage_error((name + " takes no value").c_str(), word);
            return false;
        }
        const char* value = nullptr;
        // Without "=", the next word is taken as the value whatever it looks like, so "--output
        // --json" names a file "--json". Advancing i keeps that word from being read again as an
        // operand or option.
        if (equals != nullptr)
            value = equals + 1;
        else if (rule->takes_value && i + 1 < args.count)
            value = args.values[++i];
        if (!apply(*rule, value, options)) {
            usage_error(rule->message, value);
            return false;
        }
    }
    return true;
}

bool parse_options_only(Arguments args, unsigned accepted, const char* command, Options& options) {
    if (!parse_options(args, accepted, options))
        return false;
    if (options.operands.empty())
        return true;
    usage_error((std::string(command) + " takes no arguments").c_str(), options.operands[0]);
    return false;
}

bool parse_record_number(const char* text, unsigned& record) {
    uint64_t number = 0;
    if (!parse_number(text, kLastRecord, number)) {
        usage_error("record number must be 0 to 127", text);
        return false;
    }
    record = static_cast<unsigned>(number);
    return true;
}

bool is_help_word(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

const char* format_name(int32_t format_type) {
    for (const FormatName& entry : kFormatNames)
        if (entry.format_type == format_type)
            return entry.name;
    return "?";
}

const char* format_long_name(int32_t format_type) {
    for (const FormatName& entry : kFormatNames)
        if (entry.format_type == format_type)
            return entry.long_name;
    return "?";
}

} // namespace tqzepctl
