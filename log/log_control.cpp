// Flat entries that start, stop and query the log manager.
#include "log/log_report.h"
#include "log/logger_manager.h"

extern "C" int log_start(void) {
    return TQLUMOLoggerManager::initialize();
}

extern "C" int log_stop(void) {
    return TQLUMOLoggerManager::finalize();
}

// A stopping logger still counts as running: its writer may not have ended.
extern "C" int log_is_running(void) {
    LoggerReadAccess access;
    return access.logger() && access.logger()->state() != TQLUMOLogger::kStopped ? 1 : 0;
}
