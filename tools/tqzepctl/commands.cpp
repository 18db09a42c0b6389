// dump, read, revision and config: one call or one pass over the records,
// printed as text or as one JSON line.
#include "commands.h"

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
// The bound config_number sets for a text without a minus sign; the same 32 bits written with a
// minus sign go by kMinStationMagnitude instead.
constexpr uint64_t kMaxStation = UINT32_MAX;
constexpr uint64_t kMinStationMagnitude = 2147483648u; // -2147483648 is the lowest as %d writes it

// Runs `body` between an attach and a detach; true when both worked.
template <typename Body> bool attached(const Library& library, Failure& failure, Body body) {
    // A failed attach skips the body, so whatever the body would fill keeps the value its caller
    // gave it beforehand.
    if (!attach(library, failure))
        return false;
    body();
    // The detach runs whatever the body found. A failure the body has already stored stays in
    // place, and the result then tells only whether attach and detach worked, so a caller must add
    // the outcome of its records itself.
    return detach(library, failure);
}

int exit_status(bool ok) {
    return ok ? kExitOk : kExitFailed;
}

// The columns of the dump: decimal and hexadecimal for numbers, the bytes
// for blocks.
std::vector<int32_t> dump_formats(uint64_t size) {
    // A number gets two renderings, one for each of the last two columns. Any other size, such as
    // the 128 bytes of a block, gets one, which print_dump_row puts in the last column beside a
    // dash for the decimal.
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
    print_text(formatted("%-6u %-5llu %-21s %s\n", reading.record,
                         static_cast<unsigned long long>(reading.size), decimal, other));
}

std::string without_line_end(const char* text) {
    std::string line(text);
    // One line end at most is taken off; a text without one comes back unchanged.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// A number as the configuration file holds it ("%d" of a 32-bit value):
// its 32-bit value, negative texts included.
bool config_number(const std::string& text, uint64_t& value) {
    if (!text.empty() && text[0] == '-') {
        uint64_t magnitude = 0;
        // The digits after the minus sign are parsed as a magnitude of at most 2147483648. Zero is
        // refused, so "-0" is no number here although "0" is.
        if (!parse_number(text.c_str() + 1, kMinStationMagnitude, magnitude) || magnitude == 0)
            return false;
        // Unsigned subtraction wraps by definition, which avoids overflow of a signed type: "-1"
        // has magnitude 1 and gives 4294967295, and "-2147483648" gives 2147483648.
        value = static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
        return true;
    }
    return parse_number(text.c_str(), kMaxStation, value);
}

// After a read of values shown as text: one line on standard error when no
// stack runs, so that a script taking the value from standard output still
// learns that it is the last one a stack left.
void note_stale_values(StackPresence stack) {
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

// The stack's presence beside the values read (after the detach): for the
// JSON object, and for the text's note when the values were read.
struct StackSeen {
    PresenceReading presence;
    StackPresence stack = StackPresence::kUnknown;
};

StackSeen see_stack(const Library& library, const StateValue& state) {
    StackSeen seen;
    seen.presence = read_presence(library);
    seen.stack = classify(seen.presence, state);
    return seen;
}

// A value of the configuration file that is no number is an error, naming
// the key, the section, the file and the value.
bool check_config_number(const char* key, const std::string& text, Failure& failure) {
    // Whether the text parses is all that counts here. The number is dropped, since read_config
    // hands on the text itself and write_config_numbers parses it again.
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
    // A failure from before the detach is nearer to the cause, so it is kept; a code of 0 counts
    // as none. The result is false either way, so the failed detach still shows in the exit
    // status.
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
    // Both buffers start as empty strings, because after a failure the first character of dom_text
    // tells whether the library got as far as writing the domain.
    char dom_text[kTextSize] = "";
    char stn_text[kTextSize] = "";
    const SoftLumoIpResult* result =
        library.getConfig(dom_text, sizeof dom_text, stn_text, sizeof stn_text);
    if (result->error_code != 0) {
        // A failure at Stn leaves the domain already read.
        const bool domain_read = dom_text[0] != '\0';
        // failure_of hands its callback the failure alone, so the lambda adds domain_read for the
        // problem text.
        failure = failure_of(result,
                             [&](const Failure& f) { return config_get_problem(f, domain_read); });
        return false;
    }
    // The domain is checked first and || stops at the first bad text, so when both are bad the
    // failure names Dom. The caller's strings are assigned after both checks, and a failed call
    // leaves them as they were.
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
    // Two passes give the member order dom, stn, dom_text, stn_text. A station text of "-1"
    // becomes the number 4294967295 in the first pass and stays "-1" in the second.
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

namespace {

// dump: every record in its columns, and the stack's presence.
struct DumpFound {
    bool call_ok = false; // the attach and the detach
    Failure failure;      // of the attach or the detach
    std::vector<RecordReading> readings;
    StackSeen seen; // when read (JSON, or values read)
};

DumpFound call_dump(const Library& library, const Request& request) {
    DumpFound found;
    StateValue state;
    found.call_ok = attached(library, found.failure, [&] {
        for (unsigned n = 0; n <= kLastRecord; ++n)
            found.readings.push_back(
                read_record(library, n, layout_size(n), dump_formats(layout_size(n))));
        state = read_state(library, 64);
    });
    if (request.options.json || found.call_ok)
        found.seen = see_stack(library, state);
    return found;
}

int dump_status(const DumpFound& found) {
    bool ok = found.call_ok;
    for (const RecordReading& reading : found.readings)
        ok = ok && reading.ok;
    return exit_status(ok);
}

void dump_text(const DumpFound& found) {
    if (!found.readings.empty())
        print_text(formatted("%-6s %-5s %-21s %s\n", "record", "size", "decimal", "hexadecimal"));
    for (const RecordReading& reading : found.readings) {
        if (!reading.ok)
            print_failure(reading.failure);
        print_dump_row(reading);
    }
    if (!found.call_ok)
        print_failure(found.failure);
    else
        note_stale_values(found.seen.stack);
}

void dump_json(JsonWriter& json, const DumpFound& found) {
    if (!found.call_ok)
        write_failure(json, found.failure);
    write_presence(json, found.seen.stack, found.seen.presence);
    json.key("records").begin_array();
    for (const RecordReading& reading : found.readings)
        write_record(json, reading);
    json.end_array();
}

struct ReadFound {
    unsigned record = 0;
    uint64_t size = 0;
    bool ok = false;
    RecordReading reading;
    Failure failure;
    StackSeen seen; // when read (JSON, or the value read)
};

ReadFound call_read(const Library& library, const Request& request) {
    ReadFound found;
    found.record = request.record;
    found.size = request.size;
    found.reading.record = request.record;
    found.reading.size = request.size;
    StateValue state;
    found.ok = attached(library, found.failure, [&] {
        found.reading = read_record(library, request.record, request.size, request.formats);
        if (!found.reading.ok)
            found.failure = found.reading.failure;
        state = read_state(library, 64);
    });
    found.ok = found.ok && found.reading.ok;
    if (request.options.json || found.ok)
        found.seen = see_stack(library, state);
    return found;
}

int read_status(const ReadFound& found) {
    return exit_status(found.ok);
}

void read_text(const ReadFound& found) {
    const bool labelled = found.reading.renderings.size() > 1;
    for (const Rendering& rendering : found.reading.renderings)
        print_text((labelled ? std::string(format_name(rendering.format_type)) + ": " : "") +
                   rendering.text + "\n");
    if (!found.ok)
        print_failure(found.failure);
    else
        note_stale_values(found.seen.stack);
}

void read_json(JsonWriter& json, const ReadFound& found) {
    json.key("record").number(found.record).key("size").number(found.size);
    if (found.reading.ok) {
        json.key("value").begin_object();
        for (const Rendering& rendering : found.reading.renderings)
            json.key(format_name(rendering.format_type)).string(rendering.text);
        json.end_object();
        int64_t number = 0;
        if (record_number(found.reading, number))
            json.key("number").signed_number(number);
    }
    if (!found.ok)
        write_failure(json, found.failure);
    write_presence(json, found.seen.stack, found.seen.presence);
}

// revision: the revision file's text.
struct RevisionFound {
    bool ok = false;
    std::string revision;
    Failure failure;
};

RevisionFound call_revision(const Library& library, const Request&) {
    RevisionFound found;
    found.ok = read_revision(library, found.revision, found.failure);
    return found;
}

template <typename Found> int ok_status(const Found& found) {
    return exit_status(found.ok);
}

void revision_text(const RevisionFound& found) {
    if (found.ok)
        print_text(printable(found.revision) + "\n");
    else
        print_failure(found.failure);
}

void revision_json(JsonWriter& json, const RevisionFound& found) {
    if (found.ok)
        json.key("revision").string(found.revision);
    else
        write_failure(json, found.failure);
}

// config get: the domain and station numbers.
struct ConfigFound {
    bool ok = false;
    std::string dom;
    std::string stn;
    Failure failure;
};

ConfigFound call_config_get(const Library& library, const Request&) {
    ConfigFound found;
    found.ok = read_config(library, found.dom, found.stn, found.failure);
    return found;
}

void config_get_text(const ConfigFound& found) {
    if (found.ok)
        print_text("Dom=" + found.dom + "\nStn=" + found.stn + "\n");
    else
        print_failure(found.failure);
}

void config_get_json(JsonWriter& json, const ConfigFound& found) {
    if (found.ok)
        write_config_numbers(json, found.dom, found.stn);
    else
        write_failure(json, found.failure);
}

struct ConfigSetFound {
    bool ok = false;
    uint64_t dom = 0;
    uint64_t stn = 0;
    Failure failure;
};

ConfigSetFound call_config_set(const Library& library, const Request& request) {
    ConfigSetFound found;
    found.dom = request.dom;
    found.stn = request.stn;
    const SoftLumoIpResult* result =
        library.setConfig(static_cast<uint32_t>(request.dom), static_cast<uint32_t>(request.stn));
    found.ok = result->error_code == 0;
    if (!found.ok)
        found.failure = failure_of(result, config_set_problem);
    return found;
}

void config_set_text(const ConfigSetFound& found) {
    if (!found.ok)
        print_failure(found.failure);
}

void config_set_json(JsonWriter& json, const ConfigSetFound& found) {
    json.key("dom").number(found.dom).key("stn").number(found.stn);
    if (!found.ok)
        write_failure(json, found.failure);
}

} // namespace

int dump_steps(const CommandRow& row, const Request& request) {
    return run_steps<DumpFound, call_dump, dump_text, dump_json, dump_status>(row, request);
}
int read_steps(const CommandRow& row, const Request& request) {
    return run_steps<ReadFound, call_read, read_text, read_json, read_status>(row, request);
}
int revision_steps(const CommandRow& row, const Request& request) {
    return run_steps<RevisionFound, call_revision, revision_text, revision_json, ok_status>(
        row, request);
}
int config_get_steps(const CommandRow& row, const Request& request) {
    return run_steps<ConfigFound, call_config_get, config_get_text, config_get_json, ok_status>(
        row, request);
}
int config_set_steps(const CommandRow& row, const Request& request) {
    return run_steps<ConfigSetFound, call_config_set, config_set_text, config_set_json, ok_status>(
        row, request);
}

// read: one record in the renderings asked for.
bool check_read(Request& request) {
    const Options& options = request.options;
    if (options.operands.empty()) {
        usage_error("read needs a record number", nullptr);
        return false;
    }
    if (options.operands.size() > 1) {
        usage_error("read takes one record number", options.operands[1]);
        return false;
    }
    if (!parse_record_number(options.operands[0], request.record))
        return false;
    request.size = options.has_size ? options.size : layout_size(request.record);
    request.formats = options.formats.empty() ? default_formats(request.size) : options.formats;
    // A rendering the record cannot have is a wrong argument, not a value.
    if (const std::string refusal =
            rendering_refusal(request.record, request.size, request.formats);
        !refusal.empty()) {
        usage_error(refusal);
        return false;
    }
    return true;
}

// config set DOM STN.
bool check_config_set(Request& request) {
    const std::vector<const char*>& operands = request.options.operands;
    if (operands.size() < 2) {
        usage_error("config set needs DOM and STN", nullptr);
        return false;
    }
    if (operands.size() > 2) {
        usage_error("config set takes DOM and STN only", operands[2]);
        return false;
    }
    if (!parse_number(operands[0], kMaxDomain, request.dom)) {
        usage_error("DOM must be a number 0 to 62", operands[0]);
        return false;
    }
    if (!config_number(operands[1], request.stn)) {
        usage_error("STN must be a number -2147483648 to 4294967295", operands[1]);
        return false;
    }
    return true;
}

} // namespace tqzepctl
