// The tool's commands; each returns the process exit code.
#pragma once

#include "library.h"

namespace tqzepctl {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,    // an export failed; its step and code are printed
    kExitUsage = 2,     // the command line is not understood
    kExitNoLibrary = 3, // the DLL could not be loaded
};

// Arguments after the command words.
struct Arguments {
    int count;
    char** values;
};

int command_dump(const Library& library, Arguments args);
int command_read(const Library& library, Arguments args);
int command_revision(const Library& library, Arguments args);
int command_config_get(const Library& library, Arguments args);
int command_config_set(const Library& library, Arguments args);

} // namespace tqzepctl
