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

} // namespace tqzepctl
