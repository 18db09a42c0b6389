// Closing handles and ending the process when the area's state is beyond repair.
#include <cstdlib>

#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"

void close_if_valid(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (!CloseHandle(handle)) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CloseHandle failed");
        fatal_termination();
    }
}

void fatal_termination() {
    SHM_REPORT(kLevelError, shm_code::kOwnError, GetLastError(), "Fatal error happened");
    log_flush();
    // Normal exit so registered handlers run; the OS releases any record lock.
    std::exit(1);
}
