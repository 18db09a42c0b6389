// A fresh process: the installer log starts in own mode, and one call of the
// flat entry (here without an account table) leaves it in forward mode.
// Exit 0 when so; 1 when it was already forwarding; 2 when the call did not
// fail; 3 when it is not forwarding afterwards.
#include <windows.h>

#include "util/inst_logger.h"
#include "util/security_dacl.h"

int main() {
    CInstLogger* log = CInstLogger::getInstance();
    if (log->isForwarding()) return 1;
    FileInfoForC file{};
    file.type = kSecurityTypeFile;
    lstrcpyW(file.path, L"C:\\nothing-here.bin");
    if (setSecurityForC(file, nullptr) != E_FAIL) return 2;
    return log->isForwarding() ? 0 : 3;
}
