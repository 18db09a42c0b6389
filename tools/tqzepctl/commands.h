// The tool's commands; each returns the process exit status (exit_codes.h).
#pragma once

#include "exit_codes.h"
#include "library.h"
#include "options.h"
#include "records.h"

namespace tqzepctl {

int command_status(Arguments args); // status.cpp
int command_dump(Arguments args);
int command_read(Arguments args);
int command_revision(Arguments args);
int command_config_get(Arguments args);
int command_config_set(Arguments args);
int command_watch(Arguments args);   // watch.cpp
int command_metrics(Arguments args); // metrics.cpp

// Loads the DLL once the command line is understood, so that a wrong one is
// named as such even without the DLL; false after saying why it could not be
// loaded (the command then ends with kExitNoLibrary).
bool open_library(Library& library);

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
