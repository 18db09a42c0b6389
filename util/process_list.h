// The system's list of running processes, which any caller may read: a
// standard user cannot open a process of a service that runs as LocalSystem,
// not even for PROCESS_QUERY_LIMITED_INFORMATION, but finds it in the list
// with its creation time (as Task Manager does). NtQuerySystemInformation is
// taken from ntdll at run time: the library imports nothing of ntdll.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tq {

struct ListedProcess {
    bool running = false;    // listed with at least one thread: it has not exited
    uint64_t start_time = 0; // its creation time (FILETIME, UTC), when running
};

// Looks process_id up in the list. false with the last error when the list
// cannot be read.
bool find_listed_process(DWORD process_id, ListedProcess& found);

} // namespace tq
