#include <windows.h>

// The C runtime's start-up and shut-down around this entry do the work:
// the load-time objects of load_time_objects.cpp.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
