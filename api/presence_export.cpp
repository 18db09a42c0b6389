// Whether a stack holds the status area now, and which process it is: the
// status-area module reads the record the stack published and checks that
// its process runs. The result record is the calling thread's, as for the
// other exports; the queries open handles of their own and touch no
// attachment state, so they need no attachment guard and do not wait for
// another thread's attach or detach.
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

extern "C" SoftLumoIpResult* GetSoftLumoIpStackProcess(uint32_t* process_id, uint64_t* start_time) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_STACK_PROCESS);
    if (process_id == nullptr || start_time == nullptr) {
        result->error_code = TQZEP_ERR_NO_BUFFER;
        return result;
    }
    if (!query_stack_process(process_id, start_time))
        result->error_code = failure_code();
    else
        result->value = *process_id != 0 ? 1 : 0;
    return result;
}

extern "C" SoftLumoIpResult* GetSoftLumoIpStackLastProcess(uint32_t* process_id,
                                                           uint64_t* start_time) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_STACK_LAST_PROCESS);
    if (process_id == nullptr || start_time == nullptr) {
        result->error_code = TQZEP_ERR_NO_BUFFER;
        return result;
    }
    int running = 0;
    if (!query_stack_last_process(process_id, start_time, &running))
        result->error_code = failure_code();
    else
        result->value = *process_id == 0 ? 0 : (running != 0 ? 1 : 2);
    return result;
}
