#include <windows.h>

#include "log/logger_manager.h"

// The C runtime's start-up and shut-down around this entry do the rest of the
// work: the load-time objects of load_time_objects.cpp.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // reserved is set when the process ends: the system has ended the
    // logger's writer by now, and this thread writes what it left.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr)
        TQLUMOLoggerManager::writeOutAtProcessEnd();
    return TRUE;
}
