// Process-wide objects created when the DLL is loaded (DLL only, never in
// the static library, so a test executable starts logging only when it asks).
//
// They are built in declaration order at load and destroyed in reverse order
// at unload. Only the manager lock is released at unload: the logger, the
// wrapper and the installer log live until the process ends, and nothing here
// stops the writer or waits for it — unloading runs under the loader lock,
// where a wait for another thread can deadlock, and at process exit the
// writer has already been ended by the system. A running writer holds its own
// reference to this module, so a FreeLibrary by the host leaves the library
// loaded (and logging) rather than unmapping the writer's code.
#include "access/inst_logger.h" // [access] installer log
#include "log/log_mgr_wrapper.h"
#include "log/logger_manager.h"

namespace {

// 1. Registered first so it runs last: at unload, hands the lines the writer
//    has buffered to the log file (what the C runtime does for its streams),
//    then frees the manager lock.
struct ManagerLockRelease {
    ~ManagerLockRelease() {
        TQLUMOLoggerManager::writeOutAtUnload();
        TQLUMOLoggerManager::releaseLock();
    }
} g_managerLockRelease;

// 2. [access] The installer log's process-wide instance, created before the log manager wrapper.
[[maybe_unused]] CInstLogger* const gInstallerLog = CInstLogger::getInstance();

// 3. The wrapper: its construction starts the log manager. A failed start
//    is silent; the library works without diagnostic logging, and the
//    installer log's forwarding tries the start again at each entry.
CTQLUMOLogMgrWrapper* const g_logMgrWrapper = processLogMgrWrapper();

} // namespace
