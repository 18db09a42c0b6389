// Closing handles and ending the process when the area's state is beyond repair.
#include <cstdlib>

#include "shm/area_events.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"

void close_if_valid(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    if (!CloseHandle(handle)) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CloseHandle failed");
        fatal_termination();
    }
}

void fatal_termination() {
    const DWORD error = GetLastError();
    SHM_REPORT(kLevelError, shm_code::kOwnError, error, "Fatal error happened");
    report_fatal_termination_event(error);
    // A flush request alone races the exit, which may end the writer before it
    // ran, and these lines, which tell why the process ended, are lost. Stopping
    // the logger writes out its queue and closes the file first.
    log_stop();
    // Normal exit so registered handlers run; the OS releases any record lock.
    std::exit(1); // NOLINT(concurrency-mt-unsafe): the process ends here, on purpose
}
