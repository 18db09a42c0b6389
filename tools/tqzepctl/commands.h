// The tool's commands; each returns the process exit status (exit_codes.h).
#pragma once

#include "exit_codes.h"
#include "library.h"
#include "options.h"
#include "records.h"

namespace tqzepctl {

int command_dump(const Library& library, Arguments args);
int command_read(const Library& library, Arguments args);
int command_revision(const Library& library, Arguments args);
int command_config_get(const Library& library, Arguments args);
int command_config_set(const Library& library, Arguments args);
int command_watch(const Library& library, Arguments args);   // watch.cpp
int command_metrics(const Library& library, Arguments args); // metrics.cpp

// Attaches; true when it did, else the failure.
bool attach(const Library& library, Failure& failure);
// Detaches; true when it did, else the failure (which replaces none that
// `failure` already holds).
bool detach(const Library& library, Failure& failure);

} // namespace tqzepctl
