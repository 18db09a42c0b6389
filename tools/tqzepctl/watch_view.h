// What one refresh of `tqzepctl watch` shows, and two of the ways of showing
// it: one block of lines per refresh when the output is redirected, one JSON
// object per refresh (the console view is in watch_console.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "presence.h"
#include "records.h"

namespace tqzepctl {

struct WatchFrame {
    uint64_t refresh = 0; // 1 for the first
    SYSTEMTIME utc{};     // when it was read
    uint32_t interval_ms = 0;
    PresenceReading presence;
    StackPresence stack = StackPresence::kUnknown;
    bool attached = false;
    Failure attach_failure;    // when not attached
    StateValue function_state; // record 64
    StateValue stop_reason;    // record 65
    std::vector<RecordReading> readings;
    std::vector<bool> changed; // per reading: its text differs from the last refresh
};

// What a reading shows: its renderings, or the error's name in brackets.
std::string shown_value(const RecordReading& reading);

// "stack: running, function state: running (0x00000001), stop reason: none
// (0x00000000)", or why the area is not attached and that it is tried again.
std::string status_text(const WatchFrame& frame);

// The same in its two parts: "stack: running" and what follows it after ", ".
struct StatusParts {
    std::string stack;
    std::string details;
};
StatusParts status_parts(const WatchFrame& frame);

// Redirected output: a heading line, the column header in the first block
// that has records, one line per record, an empty line. False when the
// output is closed.
bool print_block(const WatchFrame& frame, bool& header_printed);

// One JSON object on one line; false when the output is closed.
bool print_json(const WatchFrame& frame);

} // namespace tqzepctl
