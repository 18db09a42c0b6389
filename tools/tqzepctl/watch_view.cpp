#include "watch_view.h"

#include "clock_text.h"
#include "json.h"
#include "options.h"
#include "tools/common/error_names.h"
#include "tools/common/text_output.h"
#include "tools/common/tool_console.h"

namespace tqzepctl {
namespace {

// The caller looks up name from state.value before this runs, even after a failed read; name is
// then ignored and the bracketed error is shown.
std::string state_text(const char* what, const StateValue& state, const char* name) {
    if (!state.ok)
        return std::string(what) + ": [" + error_name(state.failure.code, state.failure.step) + "]";
    return std::string(what) + ": " + name + " (" + code_hex(state.value) + ")";
}

std::string heading(const WatchFrame& frame) {
    return "refresh " + std::to_string(frame.refresh) + " at " + local_iso_time(frame.utc) + ": " +
           status_text(frame);
}

// Becomes the "ok" field of the JSON: one failed reading makes the whole refresh not ok, while an
// attached frame with no readings can still be ok.
bool frame_ok(const WatchFrame& frame) {
    if (!frame.attached || !frame.function_state.ok || !frame.stop_reason.ok)
        return false;
    for (const RecordReading& reading : frame.readings)
        if (!reading.ok)
            return false;
    return true;
}

} // namespace

std::string shown_value(const RecordReading& reading) {
    if (!reading.ok)
        return std::string("[") + error_name(reading.failure.code, reading.failure.step) + "]";
    return joined_text(reading);
}

StatusParts status_parts(const WatchFrame& frame) {
    StatusParts parts{presence_text(frame.stack, frame.presence), std::string()};
    if (!frame.attached) {
        const uint64_t code = frame.attach_failure.code;
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        parts.details = (missing ? "waiting for the status area: " : "cannot attach: ") +
                        failure_text(frame.attach_failure) + "; trying again every " +
                        std::to_string(frame.interval_ms) + " ms";
        return parts;
    }
    parts.details =
        state_text("function state", frame.function_state, state_name(frame.function_state.value)) +
        ", " + state_text("stop reason", frame.stop_reason, reason_name(frame.stop_reason.value));
    return parts;
}

std::string status_text(const WatchFrame& frame) {
    const StatusParts parts = status_parts(frame);
    return parts.stack + ", " + parts.details;
}

bool print_block(const WatchFrame& frame, bool& header_printed) {
    print_text(heading(frame) + "\n");
    if (!frame.readings.empty() && !header_printed) {
        print_text(formatted("%-6s %-5s %s\n", "record", "size", "value"));
        header_printed = true;
    }
    for (size_t i = 0; i < frame.readings.size(); ++i) {
        const RecordReading& reading = frame.readings[i];
        print_text(formatted("%-6u %-5llu ", reading.record,
                             static_cast<unsigned long long>(reading.size)) +
                   shown_value(reading) + (frame.changed[i] ? " *" : "") + "\n");
    }
    print_text("\n");
    // The whole block in one write.
    return tool_console::flush();
}

bool print_json(const WatchFrame& frame) {
    JsonWriter json;
    json.begin_object().key("schema").number(kJsonSchema).key("command").string("watch");
    json.key("refresh").number(frame.refresh).key("time").string(utc_iso_time(frame.utc));
    json.key("local_time").string(local_iso_time(frame.utc));
    json.key("ok").boolean(frame_ok(frame));
    write_presence(json, frame.stack, frame.presence);
    json.key("attached").boolean(frame.attached);
    // Without an attachment the state fields and "records" are left out, so a consumer has to test
    // "attached" first. When attached, "records" is present even if it is an empty array.
    if (!frame.attached) {
        write_failure(json, frame.attach_failure);
    } else {
        write_state(json, "function_state", frame.function_state,
                    state_name(frame.function_state.value));
        write_state(json, "stop_reason", frame.stop_reason, reason_name(frame.stop_reason.value));
        json.key("records").begin_array();
        for (size_t i = 0; i < frame.readings.size(); ++i) {
            json.begin_object();
            write_record_fields(json, frame.readings[i]);
            json.key("changed").boolean(frame.changed[i]);
            json.end_object();
        }
        json.end_array();
    }
    json.end_object();
    return print_json_line(json);
}

} // namespace tqzepctl
