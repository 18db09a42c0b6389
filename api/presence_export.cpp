// Whether a stack holds the status area now; the status-area module probes
// the running stack's claim on the backing file. Its result record is the
// calling thread's, as for the other exports; the probe opens a handle of its
// own and touches no attachment state, so it needs no attachment guard and
// does not wait for another thread's attach or detach.
#include "api/result_records.h"
#include "shm/lumoShmAccessPrvInfo.h"

using namespace tqzep_api;

extern "C" SoftLumoIpResult* GetSoftLumoIpStackPresence(void) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_PRESENCE);
    int present = 0;
    if (!query_stack_presence(&present))
        result->error_code = failure_code();
    else
        result->value = present ? 1 : 0;
    return result;
}
