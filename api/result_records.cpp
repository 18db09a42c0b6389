#include "api/result_records.h"

namespace tqzep_api {
namespace {
// One pair per thread: the outcome a thread reads is its own call's, whatever
// other threads call meanwhile.
thread_local SoftLumoIpResult t_result;
thread_local RevisionResult t_revision;
} // namespace

SoftLumoIpResult* begin_result(int32_t step) {
    t_result = SoftLumoIpResult{};
    t_result.step = step;
    return &t_result;
}

RevisionResult* begin_revision_result() {
    t_revision = RevisionResult{};
    t_revision.step = TQZEP_STEP_REVISION;
    return &t_revision;
}

uint64_t failure_code(DWORD fallback) {
    DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : fallback;
}

} // namespace tqzep_api
