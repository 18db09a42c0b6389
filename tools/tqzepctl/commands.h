// What the commands share: the attach and detach, the revision and the
// configuration read (the commands themselves: command_table.h).
#pragma once

#include "command_table.h"
#include "exit_codes.h"
#include "library.h"
#include "options.h"
#include "records.h"

namespace tqzepctl {

// Attaches; true when it did, else the failure.
bool attach(const Library& library, Failure& failure);
// Detaches; true when it did, else the failure (which replaces none that
// `failure` already holds).
bool detach(const Library& library, Failure& failure);

// The revision without its line end, or the failure.
bool read_revision(const Library& library, std::string& revision, Failure& failure);
// The domain and station texts of the configuration file, or the failure.
bool read_config(const Library& library, std::string& dom, std::string& stn, Failure& failure);
// "dom", "stn": the numbers (a station above 2147483647 is kept as a negative
// text and read back as its 32-bit value), or null for a text that is no
// number; "dom_text", "stn_text": the texts as they stand.
void write_config_numbers(class JsonWriter& json, const std::string& dom, const std::string& stn);

} // namespace tqzepctl
