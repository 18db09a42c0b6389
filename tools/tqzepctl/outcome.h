// How this run of tqzepctl tells its outcome: lines for a person, or, with
// --json, exactly one JSON object on standard output for a script (one a
// line for watch), whatever the outcome, usage errors and a missing DLL too.
#pragma once

#include <string>

#include "tools/common/error_names.h"

namespace tqzepctl {

// Set once by main, before anything is reported. command: the command's
// words ("config get"); empty when none was understood.
void set_outcome_mode(const std::string& command, bool json);
bool json_outcome();
const std::string& outcome_command();

// A command line that is not understood: "message" and "see 'tqzepctl
// --help'" on standard error, or the JSON object. Returns the usage status.
int usage_error(const std::string& message);
// The same with the message "what: text" ("(missing)" for no text).
int usage_error(const char* what, const char* text);

// A failure before any command ran (the DLL not loaded): its text on
// standard error, or the JSON object. Returns exit_status.
int early_failure(int exit_status, const Failure& failure);

} // namespace tqzepctl
