// Whether a stack runs: the claim a running stack keeps on its backing file
// (the library's presence query; the system releases it when the stack's
// process ends, however it ends), read beside the state the file records.
#pragma once

#include <string>

#include "library.h"
#include "records.h"

namespace tqzepctl {

struct PresenceReading {
    bool told = false; // the library could tell
    bool held = false; // when told: a stack holds the claim
    Failure failure;   // when not told
    // When held and the library tells which process holds it.
    bool process_known = false;
    uint32_t process_id = 0;
    uint64_t start_time = 0; // the process's creation time, a FILETIME in UTC
    // When none holds it and the stack's record still names the process of
    // one that ended without letting go (killed, crashed): that process.
    bool last_process_known = false;
    uint32_t last_process_id = 0;
    uint64_t last_start_time = 0;
};

// Works attached or not. A DLL without the query cannot tell; one without
// the process query leaves the process unknown.
PresenceReading read_presence(const Library& library);

enum class StackPresence {
    kRunning,    // a stack holds the claim
    kStopped,    // none does, and the state record says stopped
    kGone,       // none does, yet the state record says running or starting
    kNoArea,     // no backing file: no stack has run here
    kNotRunning, // none holds the claim; the state record cannot be read
    kUnknown,    // the library cannot tell
};

// Every presence, in the order scripts list them.
inline constexpr StackPresence kStackPresences[] = {
    StackPresence::kRunning, StackPresence::kStopped,    StackPresence::kGone,
    StackPresence::kNoArea,  StackPresence::kNotRunning, StackPresence::kUnknown,
};

// state: record 64 as read (not ok when it could not be).
StackPresence classify(const PresenceReading& presence, const StateValue& state);

// "running", "stopped", "gone without stopping", "no status area",
// "not running", "unknown".
const char* presence_words(StackPresence presence);
// The same as one token for scripts: "running", "stopped", "gone",
// "no_area", "not_running", "unknown".
const char* presence_token(StackPresence presence);

// "running (process 1234, started 2024-05-01T14:03:10.120+02:00)": the
// words, with the process when it is known; "gone without stopping
// (process 1234, started ...)" with the last one of a stack that ended
// without letting go.
std::string presence_line(StackPresence presence, const PresenceReading& reading);

// "stack: running ...", with the reason when it cannot be told.
std::string presence_text(StackPresence presence, const PresenceReading& reading);

// 0 stopped, anything else running: the stack sets its own values.
const char* state_name(uint32_t state);
// "none" for 0, else the code's name.
const char* reason_name(uint32_t reason);

class JsonWriter;
// "stack": {"presence": "gone", "text": "gone without stopping", "claim": false}
// or with "error" in place of "claim" when it cannot be told; then
// "process_id" and "start_time" (UTC, ISO 8601) when the process is known,
// or "last_process_id" and "last_start_time" for the last process of a stack
// that ended without letting go.
void write_presence(JsonWriter& json, StackPresence presence, const PresenceReading& reading);

} // namespace tqzepctl
