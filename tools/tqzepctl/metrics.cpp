// tqzepctl metrics: the status area in the Prometheus text exposition
// format, for a textfile collector. A failed read is data too: the success
// gauge is 0 and the error code says why.
#include <windows.h>

#include <string>
#include <utility>

#include "code_page.h"
#include "commands.h"
#include "dll_version.h"
#include "outcome.h"
#include "output_file.h"
#include "presence.h"
#include "shm/record_layout.h"
#include "tools/common/error_names.h"
#include "tools/common/text_output.h"
#include "tools/common/tool_console.h"
#include "util/file_replace.h"

namespace tqzepctl {
namespace {

struct AreaReading {
    bool loaded = true; // the DLL was loaded (call_failure says why not)
    PresenceReading presence;
    StackPresence stack = StackPresence::kUnknown;
    ModuleVersion dll;
    bool attached = false;
    Failure call_failure; // of the attach or the detach
    std::vector<RecordReading> records;

    // The first failure in the order of the calls, if any.
    Failure first_failure() const {
        for (const RecordReading& reading : records)
            if (!reading.ok)
                return reading.failure;
        return call_failure;
    }
    uint64_t failed_records() const {
        uint64_t failed = 0;
        for (const RecordReading& reading : records)
            failed += reading.ok ? 0 : 1;
        return failed;
    }
};

AreaReading read_area(const Library& library) {
    AreaReading area;
    area.presence = read_presence(library);
    area.dll = module_version(library.module);
    area.attached = attach(library, area.call_failure);
    if (!area.attached) {
        area.stack = classify(area.presence, StateValue{});
        return area;
    }
    for (unsigned n = 0; n <= kLastRecord; ++n) {
        const uint64_t size = layout_size(n);
        area.records.push_back(read_record(library, n, size, default_formats(size)));
    }
    detach(library, area.call_failure);
    StateValue state;
    const RecordReading& record = area.records[shm_layout::kStateRecord];
    state.ok = record.ok && !record.renderings.empty();
    if (state.ok)
        state.value = static_cast<uint32_t>(std::stoll(record.renderings[0].text));
    area.stack = classify(area.presence, state);
    return area;
}

// Without the DLL nothing is read, and whether a stack runs cannot be told.
AreaReading unloaded_area(const Failure& load_failure) {
    AreaReading area;
    area.loaded = false;
    area.presence.failure = load_failure;
    area.call_failure = load_failure;
    area.stack = StackPresence::kUnknown;
    return area;
}

// Seconds since the Unix epoch of a FILETIME (UTC), with milliseconds.
std::string unix_seconds(uint64_t file_time) {
    constexpr uint64_t kUnixEpoch = 116444736000000000ull; // 1970-01-01 as a FILETIME
    constexpr uint64_t kTicksPerMillisecond = 10000;
    const uint64_t ms =
        file_time > kUnixEpoch ? (file_time - kUnixEpoch) / kTicksPerMillisecond : 0;
    return formatted("%llu.%03u", static_cast<unsigned long long>(ms / 1000),
                     static_cast<unsigned>(ms % 1000));
}

std::string now_unix_seconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return unix_seconds((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

constexpr char kLastSuccess[] = "tqzep_last_success_timestamp_seconds";

// The last success an earlier run wrote into the --output file: its sample's
// value when it is a plain number ("1714564990.120"), else "0" (none known).
std::string earlier_success(const std::string& old_text) {
    const std::string mark = std::string("\n") + kLastSuccess + " ";
    const std::string text = "\n" + old_text;
    const size_t at = text.find(mark);
    if (at == std::string::npos)
        return "0";
    const size_t start = at + mark.size();
    const size_t end = text.find('\n', start);
    const std::string value = text.substr(start, end == std::string::npos ? end : end - start);
    const size_t dot = value.find('.');
    const bool plain = !value.empty() && value.size() <= 24 && value[0] != '.' &&
                       value.find_first_not_of("0123456789.") == std::string::npos &&
                       (dot == std::string::npos ||
                        (value.find('.', dot + 1) == std::string::npos && dot + 1 < value.size()));
    return plain ? value : "0";
}

// HELP text as the exposition format takes it: backslash and line end escaped.
std::string help_escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// CRC-32 (the one of zip and PNG) of the bytes a hex dump shows.
uint32_t crc32_of_dump(const std::string& dump) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i + 1 < dump.size(); i += 2) {
        crc ^= static_cast<uint32_t>(std::stoul(dump.substr(i, 2), nullptr, 16));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

class Exposition {
  public:
    void family(const char* name, const std::string& help) {
        text_ += std::string("# HELP ") + name + " " + help + "\n";
        text_ += std::string("# TYPE ") + name + " gauge\n";
    }
    void sample(const char* name, const std::string& value, const std::string& record = "") {
        sample_labelled(name, value, record.empty() ? "" : "record=\"" + record + "\"");
    }
    // labels: `name="value",...` with the values escaped already.
    void sample_labelled(const char* name, const std::string& value, const std::string& labels) {
        text_ += name;
        if (!labels.empty())
            text_ += "{" + labels + "}";
        text_ += " " + value + "\n";
    }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

const Rendering* rendering_of(const RecordReading& reading, int32_t format_type) {
    for (const Rendering& rendering : reading.renderings)
        if (rendering.format_type == format_type)
            return &rendering;
    return nullptr;
}

// last_success: the value of tqzep_last_success_timestamp_seconds.
std::string exposition(const AreaReading& area, const std::string& last_success) {
    Exposition out;
    const Failure failure = area.first_failure();
    const bool success = failure.code == 0;
    // Whatever failed, its reason is in the help, so that the text (and the
    // --output file) says why rather than keeping the last good values.
    out.family("tqzep_read_success",
               std::string("Whether the status area was attached and every record read (1) or "
                           "not (0).") +
                   (success ? "" : " This read failed: " + help_escaped(failure_text(failure))));
    out.sample("tqzep_read_success", success ? "1" : "0");
    out.family("tqzep_read_error_code",
               "Error code of the first failed library call of this read, 0 when none failed.");
    out.sample("tqzep_read_error_code", std::to_string(failure.code));
    out.family(kLastSuccess,
               "When a read last succeeded, in seconds since the Unix epoch: this read's time, or "
               "after a failure the time the earlier --output file holds (0: none known).");
    out.sample(kLastSuccess, last_success);
    // Always there, so that an alert on 0 fires when the library cannot tell
    // either; which of the states it is, with unknown among them, is a
    // state set (one series per state, 1 for the current one).
    out.family("tqzep_stack_up",
               "Whether a stack holds the status area now (1) or not or cannot be told (0); "
               "released by the system when the stack's process ends.");
    out.sample("tqzep_stack_up", area.stack == StackPresence::kRunning ? "1" : "0");
    out.family("tqzep_stack_state",
               "The stack's presence as a state set: 1 for the current state, 0 for the others.");
    for (StackPresence state : kStackPresences)
        out.sample_labelled("tqzep_stack_state", state == area.stack ? "1" : "0",
                            std::string("tqzep_stack_state=\"") + presence_token(state) + "\"");
    if (area.stack == StackPresence::kRunning && area.presence.process_known) {
        out.family("tqzep_stack_start_time_seconds",
                   "Start time of the running stack's process, in seconds since the Unix epoch, "
                   "from its process record; it changes when the stack restarts.");
        out.sample("tqzep_stack_start_time_seconds", unix_seconds(area.presence.start_time));
    }
    out.family("tqzep_build_info",
               "Always 1; the labels name this tool's version and the DLL's file version.");
    out.sample_labelled("tqzep_build_info", "1",
                        std::string("version=\"") + TQZEP_TOOL_VERSION + "\",dll_version=\"" +
                            (area.dll.version.empty() ? "unknown" : area.dll.version) + "\"");
    if (!area.attached)
        return out.text();
    out.family("tqzep_read_failed_records", "Records that could not be read.");
    out.sample("tqzep_read_failed_records", std::to_string(area.failed_records()));

    const struct {
        unsigned record;
        const char* name;
        const char* help;
    } states[] = {
        {shm_layout::kStateRecord, "tqzep_function_state",
         "State of the Lumo/IP function (record 64); 0 means stopped."},
        {shm_layout::kStopReasonRecord, "tqzep_stop_reason",
         "Error code why the Lumo/IP function stopped (record 65); 0 while none is recorded."},
    };
    for (const auto& state : states) {
        const RecordReading& reading = area.records[state.record];
        if (!reading.ok)
            continue;
        out.family(state.name, state.help);
        // The decimal rendering of a 4-byte record is signed; codes are not.
        const long long value = std::stoll(reading.renderings[0].text);
        out.sample(state.name, std::to_string(static_cast<uint32_t>(value)));
    }

    out.family("tqzep_record_value", "Value of a 4- or 8-byte status record, by record number.");
    for (const RecordReading& reading : area.records)
        if (const Rendering* decimal = rendering_of(reading, TQZEP_FORMAT_DECIMAL))
            out.sample("tqzep_record_value", decimal->text, std::to_string(reading.record));
    out.family("tqzep_record_crc32",
               "CRC-32 of the bytes of a status record that holds a block; it changes whenever "
               "the block does.");
    for (const RecordReading& reading : area.records)
        if (const Rendering* dump = rendering_of(reading, TQZEP_FORMAT_DUMP))
            out.sample("tqzep_record_crc32", std::to_string(crc32_of_dump(dump->text)),
                       std::to_string(reading.record));
    return out.text();
}

void print_failures(const AreaReading& area) {
    for (const RecordReading& reading : area.records)
        if (!reading.ok)
            print_failure(reading.failure);
    if (area.call_failure.code != 0)
        print_failure(area.call_failure);
}

struct MetricsFound {
    AreaReading area;
    std::string text;             // the exposition
    const char* output = nullptr; // the --output file; null: standard output
    bool written = false;
    std::string error; // why the file was not written
};

// The text, written to standard output later or into the --output file now.
MetricsFound finish(AreaReading area, const Request& request) {
    MetricsFound found;
    found.area = std::move(area);
    found.output = request.options.output;
    const bool success = found.area.first_failure().code == 0;
    const std::string now = now_unix_seconds();
    if (found.output == nullptr) {
        found.text = exposition(found.area, success ? now : "0");
        return found;
    }
    OutputFile file(wide_from_code_page(found.output));
    // The earlier file is read through the same held folder it is replaced in.
    constexpr size_t kOldTextLimit = 1 << 20;
    found.text =
        exposition(found.area, success ? now : earlier_success(file.old_text(kOldTextLimit)));
    found.written = file.write(found.text, found.error);
    return found;
}

MetricsFound call_metrics(const Library& library, const Request& request) {
    return finish(read_area(library), request);
}

MetricsFound unloaded_metrics(const Failure& load_failure, const Request& request) {
    return finish(unloaded_area(load_failure), request);
}

void metrics_text(const MetricsFound& found) {
    print_failures(found.area);
    if (found.output == nullptr)
        // The exposition format ends lines with LF alone.
        tool_console::out_exact(found.text);
    else if (!found.written)
        print_error_line(std::string("metrics: ") + found.output + " not written: " + found.error +
                         "; it is left as it was");
}

int metrics_status(const MetricsFound& found) {
    if (found.output != nullptr && !found.written)
        return kExitNoOutput;
    if (!found.area.loaded)
        return kExitNoLibrary;
    return found.area.first_failure().code == 0 ? kExitOk : kExitFailed;
}

} // namespace

// No --json: the exposition is the output's one format.
int metrics_steps(const CommandRow& row, const Request& request) {
    return run_steps<MetricsFound, call_metrics, metrics_text, nullptr, metrics_status,
                     unloaded_metrics>(row, request);
}

// --output must name a file, checked before the DLL is loaded.
bool check_metrics(Request& request) {
    const char* output = request.options.output;
    if (output == nullptr || !tq::names_folder(wide_from_code_page(output)))
        return true;
    usage_error(std::string("--output names a folder: ") + output +
                " (give a file in it, such as " + output + "\\tqzep.prom)");
    return false;
}

} // namespace tqzepctl
