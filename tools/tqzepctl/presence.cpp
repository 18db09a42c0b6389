/*
 * Finds out whether a stack runs and words the answer for people and scripts. read_presence asks
 * the library for the claim and, depending on the answer, for the process that holds it or the
 * last one that did. classify combines that reading with the state record into one StackPresence.
 * The text and JSON writers take both the presence and the reading, so the two must belong
 * together. Process details count only under their known flags; the numbers beside them mean
 * nothing otherwise.
 */
#include "presence.h"

#include <windows.h>

#include "clock_text.h"
#include "json.h"
#include "problems.h"

namespace tqzepctl {
namespace {

struct PresenceName {
    StackPresence presence;
    const char* words;
    const char* token;
};

constexpr PresenceName kPresenceNames[] = {
    {StackPresence::kRunning, "running", "running"},
    {StackPresence::kStopped, "stopped", "stopped"},
    {StackPresence::kGone, "gone without stopping", "gone"},
    {StackPresence::kNoArea, "no status area", "no_area"},
    {StackPresence::kNotRunning, "not running", "not_running"},
    {StackPresence::kUnknown, "unknown", "unknown"},
};

const PresenceName& name_of(StackPresence presence) {
    for (const PresenceName& entry : kPresenceNames)
        if (entry.presence == presence)
            return entry;
    // The index is that of the kUnknown entry; an entry put in before it would change what this
    // fallback returns.
    return kPresenceNames[5];
}

bool area_missing(const PresenceReading& reading) {
    // Both codes count, because either the file itself or a folder on the way to it can be absent.
    return !reading.told && (reading.failure.code == ERROR_FILE_NOT_FOUND ||
                             reading.failure.code == ERROR_PATH_NOT_FOUND);
}

// " (process 1234, started ...)": the running stack's, or the last one of a
// stack that is gone, as systemctl shows a dead service's main PID.
std::string process_words(uint32_t process_id, uint64_t start_time) {
    SYSTEMTIME started{};
    // A start time that cannot be converted is dropped, leaving " (process 1234)".
    return " (process " + std::to_string(process_id) +
           (utc_of_file_time(start_time, started) ? ", started " + local_iso_time(started)
                                                  : std::string()) +
           ")";
}

} // namespace

PresenceReading read_presence(const Library& library) {
    PresenceReading reading;
    if (library.stackPresence == nullptr) {
        reading.failure = Failure{ERROR_PROC_NOT_FOUND, 0,
                                  "this TQZEPManagerLib.dll has no GetSoftLumoIpStackPresence "
                                  "(an older one): whether a stack runs cannot be told"};
        return reading;
    }
    const SoftLumoIpResult* result = library.stackPresence();
    if (result->error_code != 0) {
        reading.failure = failure_of(result, attach_problem);
        return reading;
    }
    reading.told = true;
    reading.held = result->value == 1;
    if (reading.held && library.stackProcess != nullptr) {
        uint32_t process_id = 0;
        uint64_t start_time = 0;
        const SoftLumoIpResult* process = library.stackProcess(&process_id, &start_time);
        // A stack that ended between the two calls: none runs now.
        reading.process_known = process->error_code == 0 && process->value == 1;
        // Copied whether or not the call told a process, so readers have to test process_known
        // first.
        reading.process_id = process_id;
        reading.start_time = start_time;
    }
    // Asked only when no claim is held, so a reading never has both a current and a last process.
    if (!reading.held && library.stackLastProcess != nullptr) {
        uint32_t process_id = 0;
        uint64_t start_time = 0;
        const SoftLumoIpResult* last = library.stackLastProcess(&process_id, &start_time);
        // 2: the record names a process that has ended.
        reading.last_process_known = last->error_code == 0 && last->value == 2;
        if (reading.last_process_known) {
            reading.last_process_id = process_id;
            reading.last_start_time = start_time;
        }
    }
    return reading;
}

StackPresence classify(const PresenceReading& presence, const StateValue& state) {
    // Has to come before the test of told: a missing area also leaves told false and would
    // otherwise be reported as unknown.
    if (area_missing(presence))
        return StackPresence::kNoArea;
    if (!presence.told)
        return StackPresence::kUnknown;
    if (presence.held)
        return StackPresence::kRunning;
    // From here on no claim is held, so the state record decides. Value 0 is stopped; value 1
    // without a claim means a stack that ended without recording its stop, hence gone.
    if (!state.ok)
        return StackPresence::kNotRunning;
    return state.value == 0 ? StackPresence::kStopped : StackPresence::kGone;
}

const char* presence_words(StackPresence presence) {
    return name_of(presence).words;
}

const char* presence_token(StackPresence presence) {
    return name_of(presence).token;
}

std::string presence_line(StackPresence presence, const PresenceReading& reading) {
    std::string text = presence_words(presence);
    if (presence == StackPresence::kRunning && reading.process_known)
        text += process_words(reading.process_id, reading.start_time);
    else if (presence != StackPresence::kRunning && reading.last_process_known)
        text += process_words(reading.last_process_id, reading.last_start_time);
    // kNoArea comes with a failure too, but its words already give the reason, so only kUnknown
    // adds the failure's text.
    if (presence == StackPresence::kUnknown)
        text += " (" + failure_text(reading.failure) + ")";
    return text;
}

std::string presence_text(StackPresence presence, const PresenceReading& reading) {
    return "stack: " + presence_line(presence, reading);
}

const char* state_name(uint32_t state) {
    return state == 0 ? "stopped" : "running";
}

const char* reason_name(uint32_t reason) {
    return reason == 0 ? "none" : error_name(reason, 0);
}

void write_presence(JsonWriter& json, StackPresence presence, const PresenceReading& reading) {
    json.key("stack").begin_object();
    json.key("presence").string(presence_token(presence));
    json.key("text").string(presence_words(presence));
    // With told false the failure is written for kNoArea as well as for kUnknown, unlike in the
    // text form.
    if (reading.told)
        json.key("claim").boolean(reading.held);
    else
        write_failure(json, reading.failure);
    SYSTEMTIME started{};
    if (presence == StackPresence::kRunning && reading.process_known) {
        json.key("process_id").number(reading.process_id);
        if (utc_of_file_time(reading.start_time, started))
            json.key("start_time").string(utc_iso_time(started));
    }
    if (presence != StackPresence::kRunning && reading.last_process_known) {
        json.key("last_process_id").number(reading.last_process_id);
        if (utc_of_file_time(reading.last_start_time, started))
            json.key("last_start_time").string(utc_iso_time(started));
    }
    json.end_object();
}

} // namespace tqzepctl
