// dump, read, revision and config: one call or one pass over the records,
// printed as text or as one JSON line.
#include "commands.h"

#include <cstdio>
#include <cstring>

#include "json.h"
#include "numbers.h"
#include "outcome.h"
#include "presence.h"
#include "problems.h"
#include "product_files.h"
#include "tools/common/error_names.h"
#include "tools/common/text_output.h"

namespace tqzepctl {
namespace {

constexpr size_t kTextSize = 512;
constexpr uint64_t kMaxDomain = 62;
constexpr uint64_t kMaxStation = UINT32_MAX;
constexpr uint64_t kMinStationMagnitude = 2147483648u; // -2147483648 is the lowest as %d writes it

// Runs `body` between an attach and a detach; true when both worked.
template <typename Body> bool attached(const Library& library, Failure& failure, Body body) {
    if (!attach(library, failure))
        return false;
    body();
    return detach(library, failure);
}

int exit_status(bool ok) {
    return ok ? kExitOk : kExitFailed;
}

// The columns of the dump: decimal and hexadecimal for numbers, the bytes
// for blocks.
std::vector<int32_t> dump_formats(uint64_t size) {
    if (size == 4 || size == 8)
        return {TQZEP_FORMAT_DECIMAL, TQZEP_FORMAT_HEX};
    return {TQZEP_FORMAT_DUMP};
}

void print_dump_row(const RecordReading& reading) {
    const char* decimal = "-";
    const char* other = "-";
    for (const Rendering& rendering : reading.renderings) {
        if (rendering.format_type == TQZEP_FORMAT_DECIMAL && !rendering.text.empty())
            decimal = rendering.text.c_str();
        else if (rendering.format_type != TQZEP_FORMAT_DECIMAL)
            other = rendering.text.c_str();
    }
    std::printf("%-6u %-5llu %-21s %s\n", reading.record,
                static_cast<unsigned long long>(reading.size), decimal, other);
}

std::string without_line_end(const char* text) {
    std::string line(text);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// A number as the configuration file holds it ("%d" of a 32-bit value):
// its 32-bit value, negative texts included.
bool config_number(const std::string& text, uint64_t& value) {
    if (!text.empty() && text[0] == '-') {
        uint64_t magnitude = 0;
        if (!parse_number(text.c_str() + 1, kMinStationMagnitude, magnitude) || magnitude == 0)
            return false;
        value = static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
        return true;
    }
    return parse_number(text.c_str(), kMaxStation, value);
}

// The presence and the state record, for the JSON of read and dump; while
// attached.
void write_stack(JsonWriter& json, const Library& library, const StateValue& state) {
    const PresenceReading presence = read_presence(library);
    write_presence(json, classify(presence, state), presence);
}

// After a read of values shown as text: one line on standard error when no
// stack runs, so that a script taking the value from standard output still
// learns that it is the last one a stack left.
void note_stale_values(const Library& library, const StateValue& state) {
    const PresenceReading presence = read_presence(library);
    const StackPresence stack = classify(presence, state);
    const std::string file = area_file();
    switch (stack) {
    case StackPresence::kGone:
        print_error_line("note: the stack is gone without stopping (its process ended without "
                         "recording a stop); these are the last values it left in " +
                         file);
        break;
    case StackPresence::kStopped:
        print_error_line("note: the stack is stopped; these are the last values it left in " +
                         file);
        break;
    case StackPresence::kNotRunning:
        print_error_line("note: no stack runs; these are the values last left in " + file);
        break;
    default:
        break;
    }
}

// A value of the configuration file that is no number is an error, naming
// the key, the section, the file and the value.
bool check_config_number(const char* key, const std::string& text, Failure& failure) {
    uint64_t number = 0;
    if (config_number(text, number))
        return true;
    // The export ran (its step) and gave a text that is no number.
    failure = Failure{ERROR_INVALID_DATA, TQZEP_STEP_GET_CONFIG,
                      std::string(key) + " in [LumoIP] of " + config_file() + " is not a number: " +
                          printable(text) + " ('tqzepctl config set DOM STN' writes both)"};
    return false;
}

} // namespace

bool open_library(Library& library) {
    Failure failure;
    if (load_library(library, failure))
        return true;
    early_failure(kExitNoLibrary, failure);
    return false;
}

bool attach(const Library& library, Failure& failure) {
    const SoftLumoIpResult* result = library.attach();
    if (result->error_code == 0)
        return true;
    failure = failure_of(result, attach_problem);
    return false;
}

bool detach(const Library& library, Failure& failure) {
    const SoftLumoIpResult* result = library.detach();
    if (result->error_code == 0)
        return true;
    if (failure.code == 0)
        failure = failure_of(result, detach_problem);
    return false;
}

bool read_revision(const Library& library, std::string& revision, Failure& failure) {
    char text[kTextSize] = "";
    const RevisionResult* result = library.revision(text, sizeof text);
    if (result->error_code != 0) {
        failure = failure_of(result, revision_problem);
        return false;
    }
    revision = without_line_end(text);
    return true;
}

bool read_config(const Library& library, std::string& dom, std::string& stn, Failure& failure) {
    char dom_text[kTextSize] = "";
    char stn_text[kTextSize] = "";
    const SoftLumoIpResult* result =
        library.getConfig(dom_text, sizeof dom_text, stn_text, sizeof stn_text);
    if (result->error_code != 0) {
        // A failure at Stn leaves the domain already read.
        const bool domain_read = dom_text[0] != '\0';
        failure = failure_of(result,
                             [&](const Failure& f) { return config_get_problem(f, domain_read); });
        return false;
    }
    if (!check_config_number("Dom", dom_text, failure) ||
        !check_config_number("Stn", stn_text, failure))
        return false;
    dom = dom_text;
    stn = stn_text;
    return true;
}

void write_config_numbers(JsonWriter& json, const std::string& dom, const std::string& stn) {
    const struct {
        const char* key;
        const char* text_key;
        const std::string& text;
    } values[] = {{"dom", "dom_text", dom}, {"stn", "stn_text", stn}};
    for (const auto& entry : values) {
        uint64_t number = 0;
        json.key(entry.key);
        if (config_number(entry.text, number))
            json.number(number);
        else
            json.null();
    }
    for (const auto& entry : values)
        json.key(entry.text_key).string(entry.text);
}

int command_dump(Arguments args) {
    Options options;
    if (!parse_options_only(args, kOptionJson, "dump", options))
        return kExitUsage;
    Library library;
    if (!open_library(library))
        return kExitNoLibrary;
    std::vector<RecordReading> readings;
    StateValue state;
    Failure failure;
    const bool call_ok = attached(library, failure, [&] {
        for (unsigned n = 0; n <= kLastRecord; ++n)
            readings.push_back(
                read_record(library, n, layout_size(n), dump_formats(layout_size(n))));
        state = read_state(library, 64);
    });
    bool ok = call_ok;
    for (const RecordReading& reading : readings)
        ok = ok && reading.ok;

    if (options.json) {
        JsonWriter json = command_object("dump", ok);
        if (!call_ok)
            write_failure(json, failure);
        write_stack(json, library, state);
        json.key("records").begin_array();
        for (const RecordReading& reading : readings)
            write_record(json, reading);
        json.end_array();
        return print_command_json(json, exit_status(ok));
    }
    if (!readings.empty())
        std::printf("%-6s %-5s %-21s %s\n", "record", "size", "decimal", "hexadecimal");
    for (const RecordReading& reading : readings) {
        if (!reading.ok)
            print_failure(reading.failure);
        print_dump_row(reading);
    }
    if (!call_ok)
        print_failure(failure);
    else
        note_stale_values(library, state);
    return exit_status(ok);
}

int command_read(Arguments args) {
    Options options;
    if (!parse_options(args, kOptionFormat | kOptionSize | kOptionJson, options))
        return kExitUsage;
    if (options.operands.empty())
        return usage_error("read needs a record number", nullptr);
    if (options.operands.size() > 1)
        return usage_error("read takes one record number", options.operands[1]);
    unsigned record = 0;
    if (!parse_record_number(options.operands[0], record))
        return kExitUsage;
    const uint64_t size = options.has_size ? options.size : layout_size(record);
    const std::vector<int32_t> formats =
        options.formats.empty() ? default_formats(size) : options.formats;
    // A rendering the record cannot have is a wrong argument, not a value.
    if (const std::string refusal = rendering_refusal(record, size, formats); !refusal.empty())
        return usage_error(refusal);
    Library library;
    if (!open_library(library))
        return kExitNoLibrary;

    RecordReading reading;
    reading.record = record;
    reading.size = size;
    StateValue state;
    Failure failure;
    bool ok = attached(library, failure, [&] {
        reading = read_record(library, record, size, formats);
        if (!reading.ok)
            failure = reading.failure;
        state = read_state(library, 64);
    });
    ok = ok && reading.ok;

    if (options.json) {
        JsonWriter json = command_object("read", ok);
        json.key("record").number(record).key("size").number(size);
        if (reading.ok) {
            json.key("value").begin_object();
            for (const Rendering& rendering : reading.renderings)
                json.key(format_name(rendering.format_type)).string(rendering.text);
            json.end_object();
            int64_t number = 0;
            if (record_number(reading, number))
                json.key("number").signed_number(number);
        }
        if (!ok)
            write_failure(json, failure);
        write_stack(json, library, state);
        return print_command_json(json, exit_status(ok));
    }
    const bool labelled = reading.renderings.size() > 1;
    for (const Rendering& rendering : reading.renderings)
        std::printf("%s%s\n",
                    labelled ? (std::string(format_name(rendering.format_type)) + ": ").c_str()
                             : "",
                    rendering.text.c_str());
    if (!ok)
        print_failure(failure);
    else
        note_stale_values(library, state);
    return exit_status(ok);
}

int command_revision(Arguments args) {
    Options options;
    if (!parse_options_only(args, kOptionJson, "revision", options))
        return kExitUsage;
    Library library;
    if (!open_library(library))
        return kExitNoLibrary;
    std::string revision;
    Failure failure;
    const bool ok = read_revision(library, revision, failure);

    if (options.json) {
        JsonWriter json = command_object("revision", ok);
        if (ok)
            json.key("revision").string(revision);
        else
            write_failure(json, failure);
        return print_command_json(json, exit_status(ok));
    }
    if (ok)
        std::printf("%s\n", printable(revision).c_str());
    else
        print_failure(failure);
    return exit_status(ok);
}

int command_config_get(Arguments args) {
    Options options;
    if (!parse_options_only(args, kOptionJson, "config get", options))
        return kExitUsage;
    Library library;
    if (!open_library(library))
        return kExitNoLibrary;
    std::string dom;
    std::string stn;
    Failure failure;
    const bool ok = read_config(library, dom, stn, failure);

    if (options.json) {
        JsonWriter json = command_object("config get", ok);
        if (ok)
            write_config_numbers(json, dom, stn);
        else
            write_failure(json, failure);
        return print_command_json(json, exit_status(ok));
    }
    if (ok)
        std::printf("Dom=%s\nStn=%s\n", dom.c_str(), stn.c_str());
    else
        print_failure(failure);
    return exit_status(ok);
}

int command_config_set(Arguments args) {
    Options options;
    if (!parse_options(args, kOptionJson, options))
        return kExitUsage;
    if (options.operands.size() < 2)
        return usage_error("config set needs DOM and STN", nullptr);
    if (options.operands.size() > 2)
        return usage_error("config set takes DOM and STN only", options.operands[2]);
    uint64_t dom = 0;
    uint64_t stn = 0;
    if (!parse_number(options.operands[0], kMaxDomain, dom))
        return usage_error("DOM must be a number 0 to 62", options.operands[0]);
    if (!config_number(options.operands[1], stn))
        return usage_error("STN must be a number -2147483648 to 4294967295", options.operands[1]);
    Library library;
    if (!open_library(library))
        return kExitNoLibrary;
    Failure failure;
    const SoftLumoIpResult* result =
        library.setConfig(static_cast<uint32_t>(dom), static_cast<uint32_t>(stn));
    const bool ok = result->error_code == 0;
    if (!ok)
        failure = failure_of(result, config_set_problem);

    if (options.json) {
        JsonWriter json = command_object("config set", ok);
        json.key("dom").number(dom).key("stn").number(stn);
        if (!ok)
            write_failure(json, failure);
        return print_command_json(json, exit_status(ok));
    }
    if (!ok)
        print_failure(failure);
    return exit_status(ok);
}

} // namespace tqzepctl
