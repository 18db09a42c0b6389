// Fresh processes, for what switches the process-wide installer log to
// forward mode for good.
//   (no argument)  one call of the flat entry (here without an account table)
//                  leaves the installer log in forward mode;
//   forward        an entry before the switch stays out of the main log; after
//                  forwardToLogManager the entries of every level reach it
//                  (levels 0, 1, 2, 3 and 7 at lines 100 to 104, then an
//                  ERROR with a function name at line 200); the logger is
//                  then stopped so that the lines are written.
// Exit 0 when so, else the number of the first check that failed.
#include <windows.h>

#include <string>

#include "access/inst_logger.h"
#include "access/security_dacl.h"
#include "log/log_report.h"

namespace {

int flatCall() {
    CInstLogger* log = CInstLogger::getInstance();
    if (log->isForwarding())
        return 1;
    FileInfoForC file{};
    file.type = kSecurityTypeFile;
    lstrcpyW(file.path, L"C:\\nothing-here.bin");
    if (setSecurityForC(file, nullptr) != E_FAIL)
        return 2;
    return log->isForwarding() ? 0 : 3;
}

int forward() {
    CInstLogger* log = CInstLogger::getInstance();
    if (log->isForwarding())
        return 1;
    // Below the own-mode threshold: neither written nor shown, and not forwarded.
    log->writeLog(inst_log::kDebug, L"fwd", 99, L"", L"%ls", L"before the switch");
    if (!log->forwardToLogManager() || !log->isForwarding())
        return 2;
    unsigned line = 100;
    for (uint32_t level : {0u, 1u, 2u, 3u, 7u})
        log->writeLog(level, L"fwd", line++, L"", L"%ls", L"100% %s %d\r\nnext");
    log->writeLog(inst_log::kError, L"fwd", 200, L"fn", L"%d%%", 5);
    return log_stop() == 1 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario.empty())
        return flatCall();
    if (scenario == "forward")
        return forward();
    return 100;
}
