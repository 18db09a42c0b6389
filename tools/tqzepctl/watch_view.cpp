#include "watch_view.h"

#include <algorithm>
#include <cstdio>

#include "error_names.h"
#include "json.h"
#include "options.h"

namespace tqzepctl {
namespace {

const char* state_name(uint32_t state) {
    return state == 0 ? "stopped" : "running";
}

const char* reason_name(uint32_t reason) {
    return reason == 0 ? "none" : error_name(reason, 0);
}

std::string state_text(const char* what, const StateValue& state, const char* name) {
    if (!state.ok)
        return std::string(what) + ": [" + error_name(state.failure.code, state.failure.step) + "]";
    return std::string(what) + ": " + name + " (" + code_hex(state.value) + ")";
}

std::string iso_time(const SYSTEMTIME& utc) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{utc.wYear},
                  unsigned{utc.wMonth}, unsigned{utc.wDay}, unsigned{utc.wHour},
                  unsigned{utc.wMinute}, unsigned{utc.wSecond}, unsigned{utc.wMilliseconds});
    return text;
}

std::string heading(const WatchFrame& frame) {
    return "refresh " + std::to_string(frame.refresh) + " at " + local_clock(frame.utc) + ": " +
           status_text(frame);
}

void write_state(JsonWriter& json, const char* key, const StateValue& state, const char* name) {
    json.key(key).begin_object();
    if (state.ok)
        json.key("value").number(state.value).key("name").string(name);
    else
        write_failure(json, state.failure);
    json.end_object();
}

bool frame_ok(const WatchFrame& frame) {
    if (!frame.attached || !frame.function_state.ok || !frame.stop_reason.ok)
        return false;
    for (const RecordReading& reading : frame.readings)
        if (!reading.ok)
            return false;
    return true;
}

} // namespace

std::string local_clock(const SYSTEMTIME& utc) {
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{local.wHour},
                  unsigned{local.wMinute}, unsigned{local.wSecond});
    return text;
}

std::string shown_value(const RecordReading& reading) {
    if (!reading.ok)
        return std::string("[") + error_name(reading.failure.code, reading.failure.step) + "]";
    return joined_text(reading);
}

std::string status_text(const WatchFrame& frame) {
    const std::string retry = "; trying again every " + std::to_string(frame.interval_ms) + " ms";
    if (!frame.attached) {
        const uint64_t code = frame.attach_failure.code;
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return std::string(missing ? "waiting for the status area (the stack has not created it), "
                                   : "cannot attach to the status area, ") +
               failure_text(frame.attach_failure) + retry;
    }
    return state_text("function state", frame.function_state,
                      state_name(frame.function_state.value)) +
           ", " +
           state_text("stop reason", frame.stop_reason, reason_name(frame.stop_reason.value));
}

void print_block(const WatchFrame& frame) {
    std::printf("%s\n", heading(frame).c_str());
    for (size_t i = 0; i < frame.readings.size(); ++i) {
        const RecordReading& reading = frame.readings[i];
        std::printf("%-6u %-5llu %s%s\n", reading.record,
                    static_cast<unsigned long long>(reading.size), shown_value(reading).c_str(),
                    frame.changed[i] ? " *" : "");
    }
    std::printf("\n");
    std::fflush(stdout);
}

void print_json(const WatchFrame& frame) {
    JsonWriter json;
    json.begin_object().key("command").string("watch");
    json.key("refresh").number(frame.refresh).key("time").string(iso_time(frame.utc));
    json.key("ok").boolean(frame_ok(frame)).key("attached").boolean(frame.attached);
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
    print_json_line(json);
}

} // namespace tqzepctl
