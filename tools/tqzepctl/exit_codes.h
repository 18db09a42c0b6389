// Exit statuses of tqzepctl.
#pragma once

namespace tqzepctl {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,    // a library call failed; its code, name and step are shown
    kExitUsage = 2,     // the command line is not understood
    kExitNoLibrary = 3, // the DLL could not be loaded
    kExitNoOutput = 4,  // the --output file could not be written
};

// status exits as an init script's status (LSB), which systemctl keeps.
enum StatusExit : int {
    kStatusRunning = 0,    // a stack runs
    kStatusDead = 1,       // gone without stopping: its process ended, its traces left
    kStatusNotRunning = 3, // stopped, not running, or no status area
    kStatusUnknown = 4,    // whether one runs cannot be told (the DLL not loaded among them)
};

} // namespace tqzepctl
