// Read-only attach and detach: the status-area module does the work and the
// reporting; the exports turn its 1/0 and last error into the result record.
#include "api/result_records.h"
#include "shm/lumoShmAccessPrvInfo.h"

using namespace tqzep_api;

extern "C" SoftLumoIpResult* AttachSoftLumoIpReadOnly(void) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_ATTACH);
    if (!attach_softlumoip_info_area_readonly())
        result->error_code = failure_code();
    return result;
}

extern "C" SoftLumoIpResult* DetachSoftLumoIp(void) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_DETACH);
    if (!detach_softlumoip_info_area())
        result->error_code = failure_code();
    return result;
}
