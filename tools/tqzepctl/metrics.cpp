// tqzepctl metrics: the status area in the Prometheus text exposition
// format, for a textfile collector. A failed read is data too: the success
// gauge is 0 and the error code says why.
#include <string>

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

// One pass over the area. After an attach `records` holds an entry for each number from 0 to
// kLastRecord, failed reads included, so records[n] is record n; when the attach failed it is
// empty and must not be indexed.
struct AreaReading {
    PresenceReading presence;
    StackPresence stack = StackPresence::kUnknown;
    ModuleVersion dll;
    bool attached = false;
    Failure call_failure; // of the attach or the detach
    std::vector<RecordReading> records;

    // The first failure in the order of the calls, if any.
    Failure first_failure() const {
        // After a failed attach there are no records, so the attach failure is returned. After a
        // good one call_failure is left to the detach, the last call, so a failed record comes
        // before it.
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

// Takes the presence and the DLL's version before the attach, so that both can be shown when the
// attach fails and classify can still judge the stack by the presence alone.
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
        // A failed read is stored too and the loop goes on, which keeps index and record number
        // equal.
        const uint64_t size = layout_size(n);
        area.records.push_back(read_record(library, n, size, default_formats(size)));
    }
    detach(library, area.call_failure);
    StateValue state;
    const RecordReading& record = area.records[shm_layout::kStateRecord];
    state.ok = record.ok && !record.renderings.empty();
    // The text is the signed decimal of a 4-byte record, so the cast brings the unsigned value
    // back: "-1" becomes 4294967295.
    if (state.ok)
        state.value = static_cast<uint32_t>(std::stoll(record.renderings[0].text));
    area.stack = classify(area.presence, state);
    return area;
}

// CRC-32 (the one of zip and PNG) of the bytes a hex dump shows.
uint32_t crc32_of_dump(const std::string& dump) {
    // Starts with all ones and ends inverted, so an empty dump gives 0. The dump must be bare
    // pairs of digits: "313233343536373839", the bytes of the text 123456789, gives 0xCBF43926. A
    // single digit left at the end is not counted.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i + 1 < dump.size(); i += 2) {
        crc ^= static_cast<uint32_t>(std::stoul(dump.substr(i, 2), nullptr, 16));
        // Works from the lowest bit up. 0u - 1 is all ones and 0u - 0 is 0, so the polynomial is
        // mixed in only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Collects the text in the order of the calls. The format wants the lines of one metric together,
// so family comes first and its samples follow before the next family. Help texts and values are
// written as given, without escaping.
class Exposition {
  public:
    void family(const char* name, const char* help) {
        text_ += std::string("# HELP ") + name + " " + help + "\n";
        text_ += std::string("# TYPE ") + name + " gauge\n";
    }
    // With record "64" the line reads name{record="64"} value; an empty record gives no braces.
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

// Null when the reading has no rendering of that format, which makes the callers skip the record.
const Rendering* rendering_of(const RecordReading& reading, int32_t format_type) {
    for (const Rendering& rendering : reading.renderings)
        if (rendering.format_type == format_type)
            return &rendering;
    return nullptr;
}

std::string exposition(const AreaReading& area) {
    Exposition out;
    const Failure failure = area.first_failure();
    const bool success = failure.code == 0;
    out.family("tqzep_read_success",
               "Whether the status area was attached and every record read (1) or not (0).");
    out.sample("tqzep_read_success", success ? "1" : "0");
    out.family("tqzep_read_error_code",
               "Error code of the first failed library call of this read, 0 when none failed.");
    out.sample("tqzep_read_error_code", std::to_string(failure.code));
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
    out.family("tqzep_build_info",
               "Always 1; the labels name this tool's version and the DLL's file version.");
    out.sample_labelled("tqzep_build_info", "1",
                        std::string("version=\"") + TQZEP_TOOL_VERSION + "\",dll_version=\"" +
                            (area.dll.version.empty() ? "unknown" : area.dll.version) + "\"");
    // The code below indexes `records`, which is empty without an attach. The record gauges are
    // then absent, not 0.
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
        // A record that could not be read gets no series: a 0 would read as stopped, or as no stop
        // reason.
        if (!reading.ok)
            continue;
        out.family(state.name, state.help);
        // The decimal rendering of a 4-byte record is signed; codes are not.
        const long long value = std::stoll(reading.renderings[0].text);
        out.sample(state.name, std::to_string(static_cast<uint32_t>(value)));
    }

    out.family("tqzep_record_value", "Value of a 4- or 8-byte status record, by record number.");
    // The rendering decides which records appear, not a list of numbers. Its text goes in as it
    // is, so a 4-byte value keeps its sign: -1 stays -1 here, where the two gauges above would
    // show 4294967295.
    for (const RecordReading& reading : area.records)
        if (const Rendering* decimal = rendering_of(reading, TQZEP_FORMAT_DECIMAL))
            out.sample("tqzep_record_value", decimal->text, std::to_string(reading.record));
    out.family("tqzep_record_crc32",
               "CRC-32 of the bytes of a status record that holds a block; it changes whenever "
               "the block does.");
    // Prometheus keeps samples as doubles, which hold each 32-bit CRC exactly.
    for (const RecordReading& reading : area.records)
        if (const Rendering* dump = rendering_of(reading, TQZEP_FORMAT_DUMP))
            out.sample("tqzep_record_crc32", std::to_string(crc32_of_dump(dump->text)),
                       std::to_string(reading.record));
    return out.text();
}

// Same order as first_failure, so the first failure printed is the one whose code the exposition
// carries.
void print_failures(const AreaReading& area) {
    for (const RecordReading& reading : area.records)
        if (!reading.ok)
            print_failure(reading.failure);
    if (area.call_failure.code != 0)
        print_failure(area.call_failure);
}

// `output` is the pointer from the request's options and is not owned. `written` and `error` mean
// something only when it is not null.
struct MetricsFound {
    AreaReading area;
    std::string text;             // the exposition
    const char* output = nullptr; // the --output file; null: standard output
    bool written = false;
    std::string error; // why the file was not written
};

// The exposition is built and written after failed reads too, so the file then says
// tqzep_read_success 0 and does not keep the values of an earlier run.
MetricsFound call_metrics(const Library& library, const Request& request) {
    MetricsFound found;
    found.area = read_area(library);
    found.output = request.options.output;
    found.text = exposition(found.area);
    if (found.output != nullptr)
        found.written =
            write_output_file(wide_from_code_page(found.output), found.text, found.error);
    return found;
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

// A file that was not written outranks a failed read: with both, the status is 4, not 1. A failed
// read alone gives 1 even though the output was made.
int metrics_status(const MetricsFound& found) {
    if (found.output != nullptr && !found.written)
        return kExitNoOutput;
    return found.area.first_failure().code == 0 ? kExitOk : kExitFailed;
}

} // namespace

// No --json: the exposition is the output's one format.
int metrics_steps(const CommandRow& row, const Request& request) {
    return run_steps<MetricsFound, call_metrics, metrics_text, nullptr, metrics_status>(row,
                                                                                        request);
}

// --output must name a file, checked before the DLL is loaded.
bool check_metrics(Request& request) {
    const char* output = request.options.output;
    // The name is converted as call_metrics converts it for the write, so the check looks at the
    // same path.
    if (output == nullptr || !tq::names_folder(wide_from_code_page(output)))
        return true;
    usage_error(std::string("--output names a folder: ") + output +
                " (give a file in it, such as " + output + "\\tqzep.prom)");
    return false;
}

} // namespace tqzepctl
