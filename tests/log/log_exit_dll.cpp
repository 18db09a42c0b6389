// The library's DLL as it is built (entry point, load-time objects, every
// object of the library) with two exports more, so that a process can report
// numbered records and end through fatal_termination: the records the
// product's own exports report all read alike.
#include <windows.h>

#include "log/log_report.h"
#include "shm/lumoShmAccessPrvInfo.h"

extern "C" __declspec(dllexport) int tqtest_report(int number) {
    return log_report("exit_child", "report", 7, kLevelInformation, 0, "record %06d of the child",
                      number);
}

extern "C" __declspec(dllexport) void tqtest_fatal_termination() {
    fatal_termination();
}
