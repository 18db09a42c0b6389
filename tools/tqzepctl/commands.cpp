// dump, read, revision and config: one call or one pass over the records,
// printed as text or as one JSON line.
#include "commands.h"

#include <cstdio>
#include <cstring>

#include "error_names.h"
#include "json.h"
#include "numbers.h"
#include "shm/record_layout.h"

namespace tqzepctl {
namespace {

constexpr size_t kTextSize = 512;

template <typename Result> bool succeeded(const Result* result, Failure& failure) {
    if (result->error_code == 0)
        return true;
    failure = Failure{result->error_code, result->step};
    return false;
}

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

} // namespace

bool attach(const Library& library, Failure& failure) {
    return succeeded(library.attach(), failure);
}

bool detach(const Library& library, Failure& failure) {
    Failure detach_failure;
    if (succeeded(library.detach(), detach_failure))
        return true;
    if (failure.code == 0)
        failure = detach_failure;
    return false;
}

int command_dump(const Library& library, Arguments args) {
    Options options;
    if (!parse_options_only(args, kOptionJson, "dump", options))
        return kExitUsage;
    std::vector<RecordReading> readings;
    Failure failure;
    const bool call_ok = attached(library, failure, [&] {
        for (unsigned n = 0; n < shm_layout::kRecordCount; ++n)
            readings.push_back(
                read_record(library, n, layout_size(n), dump_formats(layout_size(n))));
    });
    bool ok = call_ok;
    for (const RecordReading& reading : readings)
        ok = ok && reading.ok;

    if (options.json) {
        JsonWriter json = command_object("dump", ok);
        if (!call_ok)
            write_failure(json, failure);
        json.key("records").begin_array();
        for (const RecordReading& reading : readings)
            write_record(json, reading);
        json.end_array().end_object();
        print_json_line(json);
        return exit_status(ok);
    }
    if (!readings.empty())
        std::printf("%-6s %-5s %-21s %s\n", "record", "size", "decimal", "hexadecimal");
    for (const RecordReading& reading : readings) {
        if (!reading.ok) {
            std::fflush(stdout);
            std::fprintf(stderr, "record %u: ", reading.record);
            print_failure(reading.failure);
        }
        print_dump_row(reading);
    }
    if (!call_ok)
        print_failure(failure);
    return exit_status(ok);
}

int command_read(const Library& library, Arguments args) {
    Options options;
    if (!parse_options(args, kOptionFormat | kOptionSize | kOptionJson, options))
        return kExitUsage;
    if (options.operands.empty())
        return usage_error("read needs a record number", nullptr);
    if (options.operands.size() > 1)
        return usage_error("read takes one record number", options.operands[1]);
    uint64_t record_no = 0;
    if (!parse_number(options.operands[0], UINT8_MAX, record_no))
        return usage_error("record number must be 0 to 255", options.operands[0]);
    const unsigned record = static_cast<unsigned>(record_no);
    const uint64_t size = options.has_size ? options.size : layout_size(record);
    const std::vector<int32_t> formats =
        options.formats.empty() ? default_formats(size) : options.formats;

    RecordReading reading;
    reading.record = record;
    reading.size = size;
    Failure failure;
    bool ok = attached(library, failure, [&] {
        reading = read_record(library, record, size, formats);
        if (!reading.ok)
            failure = reading.failure;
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
        }
        if (!ok)
            write_failure(json, failure);
        json.end_object();
        print_json_line(json);
        return exit_status(ok);
    }
    for (const Rendering& rendering : reading.renderings)
        std::printf("%s\n", rendering.text.c_str());
    if (!ok)
        print_failure(failure);
    return exit_status(ok);
}

int command_revision(const Library& library, Arguments args) {
    Options options;
    if (!parse_options_only(args, kOptionJson, "revision", options))
        return kExitUsage;
    char text[kTextSize] = "";
    Failure failure;
    const bool ok = succeeded(library.revision(text, sizeof text), failure);
    const std::string revision = without_line_end(text);

    if (options.json) {
        JsonWriter json = command_object("revision", ok);
        if (ok)
            json.key("revision").string(revision);
        else
            write_failure(json, failure);
        json.end_object();
        print_json_line(json);
    } else if (ok) {
        std::printf("%s\n", revision.c_str());
    } else {
        print_failure(failure);
    }
    return exit_status(ok);
}

int command_config_get(const Library& library, Arguments args) {
    Options options;
    if (!parse_options_only(args, kOptionJson, "config get", options))
        return kExitUsage;
    char dom[kTextSize] = "";
    char stn[kTextSize] = "";
    Failure failure;
    const bool ok = succeeded(library.getConfig(dom, sizeof dom, stn, sizeof stn), failure);

    if (options.json) {
        JsonWriter json = command_object("config get", ok);
        if (ok)
            json.key("dom").string(dom).key("stn").string(stn);
        else
            write_failure(json, failure);
        json.end_object();
        print_json_line(json);
    } else if (ok) {
        std::printf("Dom=%s\nStn=%s\n", dom, stn);
    } else {
        print_failure(failure);
    }
    return exit_status(ok);
}

int command_config_set(const Library& library, Arguments args) {
    Options options;
    if (!parse_options(args, kOptionJson, options))
        return kExitUsage;
    if (options.operands.size() < 2)
        return usage_error("config set needs DOM and STN", nullptr);
    if (options.operands.size() > 2)
        return usage_error("config set takes DOM and STN only", options.operands[2]);
    uint64_t dom = 0;
    uint64_t stn = 0;
    if (!parse_number(options.operands[0], UINT32_MAX, dom))
        return usage_error("DOM must be a number 0 to 4294967295", options.operands[0]);
    if (!parse_number(options.operands[1], UINT32_MAX, stn))
        return usage_error("STN must be a number 0 to 4294967295", options.operands[1]);
    Failure failure;
    const bool ok = succeeded(
        library.setConfig(static_cast<uint32_t>(dom), static_cast<uint32_t>(stn)), failure);

    if (options.json) {
        JsonWriter json = command_object("config set", ok);
        json.key("dom").number(dom).key("stn").number(stn);
        if (!ok)
            write_failure(json, failure);
        json.end_object();
        print_json_line(json);
    } else if (!ok) {
        print_failure(failure);
    }
    return exit_status(ok);
}

} // namespace tqzepctl
