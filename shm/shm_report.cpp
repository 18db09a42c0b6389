/*
 * Records a rejected argument as the thread's last error and in the log.
 */
#include "shm/shm_report.h"

#include <windows.h>

#include "shm/lumoShmAccessPrvInfo.h"

int shm_reject_at(const char* fn, int line, const char* format, ...) {
    SetLastError(kShmErrInvalidArgument);
    va_list args;
    va_start(args, format);
    log_vreport(kShmSourceName, fn, line, kLevelError,
                make_diag_code(shm_code::kOwnError, kShmErrInvalidArgument), format, args);
    va_end(args);
    // Converts to false in bool callers such as add_sid_entry.
    return 0;
}
