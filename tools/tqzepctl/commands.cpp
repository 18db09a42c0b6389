#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_names.h"
#include "shm/record_layout.h"

namespace tqzepctl {
namespace {

constexpr size_t kTextSize = 512; // holds the longest rendering, a 128-byte dump
constexpr size_t kConfigTextSize = 512;

template <typename Result> bool succeeded(const Result* result) {
    if (result->error_code == 0)
        return true;
    print_failure(result->error_code, result->step);
    return false;
}

// Runs `body` between an attach and a detach; a failed detach fails the command.
template <typename Body> int attached(const Library& library, Body body) {
    if (!succeeded(library.attach()))
        return kExitFailed;
    int exit_code = body();
    if (!succeeded(library.detach()))
        exit_code = kExitFailed;
    return exit_code;
}

bool parse_number(const char* text, unsigned long long max, unsigned long long& value) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0); // decimal, or 0x... hexadecimal
    return errno == 0 && *end == '\0' && value <= max;
}

int usage_error(const char* what, const char* text) {
    std::fprintf(stderr, "%s: %s\n", what, text ? text : "(missing)");
    return kExitUsage;
}

struct FormatName {
    const char* name;
    int32_t format_type;
};

constexpr FormatName kFormatNames[] = {
    {"dec", TQZEP_FORMAT_DECIMAL},
    {"hex", TQZEP_FORMAT_HEX},
    {"bool", TQZEP_FORMAT_BOOL},
    {"dump", TQZEP_FORMAT_DUMP},
};

bool parse_format(const char* text, int32_t& format_type) {
    for (const FormatName& entry : kFormatNames)
        if (text != nullptr && std::strcmp(text, entry.name) == 0) {
            format_type = entry.format_type;
            return true;
        }
    return false;
}

// The size a record's payload has in the layout; 4 for numbers the layout
// does not know, so the library itself says why it refuses them.
uint64_t layout_size(unsigned record_no) {
    return shm_layout::is_valid_record(record_no)
               ? shm_layout::record_span(static_cast<uint8_t>(record_no)).payload_size
               : 4;
}

} // namespace

int command_dump(const Library& library, Arguments args) {
    if (args.count != 0)
        return usage_error("dump takes no arguments", args.values[0]);
    return attached(library, [&] {
        int exit_code = kExitOk;
        std::printf("%-6s %-5s %-21s %s\n", "record", "size", "decimal", "hexadecimal");
        for (unsigned n = 0; n < shm_layout::kRecordCount; ++n) {
            const uint8_t record_no = static_cast<uint8_t>(n);
            const uint64_t size = layout_size(n);
            char decimal[kTextSize] = "";
            char hex[kTextSize] = "";
            const SoftLumoIpResult* result =
                library.read(record_no, size, TQZEP_FORMAT_DECIMAL, decimal, sizeof decimal);
            if (result->error_code == 0)
                result = library.read(record_no, size, TQZEP_FORMAT_HEX, hex, sizeof hex);
            // Blocks that are no number are shown as their bytes.
            if (result->error_code == 0 && hex[0] == '\0')
                result = library.read(record_no, size, TQZEP_FORMAT_DUMP, hex, sizeof hex);
            if (result->error_code != 0) {
                std::fflush(stdout);
                std::fprintf(stderr, "record %u: ", n);
                print_failure(result->error_code, result->step);
                std::printf("%-6u %-5llu %-21s %s\n", n, static_cast<unsigned long long>(size), "-",
                            "-");
                exit_code = kExitFailed;
                continue;
            }
            std::printf("%-6u %-5llu %-21s %s\n", n, static_cast<unsigned long long>(size),
                        decimal[0] ? decimal : "-", hex);
        }
        return exit_code;
    });
}

int command_read(const Library& library, Arguments args) {
    if (args.count < 1)
        return usage_error("read needs a record number", nullptr);
    unsigned long long record_no = 0;
    if (!parse_number(args.values[0], UINT8_MAX, record_no))
        return usage_error("record number must be 0 to 255", args.values[0]);
    int32_t format_type = TQZEP_FORMAT_DECIMAL;
    unsigned long long size = layout_size(static_cast<unsigned>(record_no));
    for (int i = 1; i < args.count; i += 2) {
        const char* option = args.values[i];
        const char* value = i + 1 < args.count ? args.values[i + 1] : nullptr;
        if (std::strcmp(option, "--format") == 0) {
            if (!parse_format(value, format_type))
                return usage_error("--format must be dec, hex, bool or dump", value);
        } else if (std::strcmp(option, "--size") == 0) {
            if (!parse_number(value, UINT64_MAX, size))
                return usage_error("--size must be a number of bytes", value);
        } else {
            return usage_error("unknown option", option);
        }
    }
    return attached(library, [&] {
        char text[kTextSize] = "";
        if (!succeeded(library.read(static_cast<uint8_t>(record_no), size, format_type, text,
                                    sizeof text)))
            return kExitFailed;
        std::printf("%s\n", text);
        return kExitOk;
    });
}

int command_revision(const Library& library, Arguments args) {
    if (args.count != 0)
        return usage_error("revision takes no arguments", args.values[0]);
    char text[kTextSize] = "";
    if (!succeeded(library.revision(text, sizeof text)))
        return kExitFailed;
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';
    std::printf("%s\n", text);
    return kExitOk;
}

int command_config_get(const Library& library, Arguments args) {
    if (args.count != 0)
        return usage_error("config get takes no arguments", args.values[0]);
    char dom[kConfigTextSize] = "";
    char stn[kConfigTextSize] = "";
    if (!succeeded(library.getConfig(dom, sizeof dom, stn, sizeof stn)))
        return kExitFailed;
    std::printf("Dom=%s\nStn=%s\n", dom, stn);
    return kExitOk;
}

int command_config_set(const Library& library, Arguments args) {
    if (args.count != 2)
        return usage_error("config set needs DOM and STN", nullptr);
    unsigned long long dom = 0;
    unsigned long long stn = 0;
    if (!parse_number(args.values[0], UINT32_MAX, dom))
        return usage_error("DOM must be a number 0 to 4294967295", args.values[0]);
    if (!parse_number(args.values[1], UINT32_MAX, stn))
        return usage_error("STN must be a number 0 to 4294967295", args.values[1]);
    if (!succeeded(library.setConfig(static_cast<uint32_t>(dom), static_cast<uint32_t>(stn))))
        return kExitFailed;
    return kExitOk;
}

} // namespace tqzepctl
