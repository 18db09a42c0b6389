#include "api/result_records.h"

namespace tqzep_api {
namespace {
SoftLumoIpResult g_result;
RevisionResult g_revision;
} // namespace

SoftLumoIpResult* begin_result(int32_t step) {
    g_result = SoftLumoIpResult{};
    g_result.step = step;
    return &g_result;
}

RevisionResult* begin_revision_result() {
    g_revision = RevisionResult{};
    g_revision.step = TQZEP_STEP_REVISION;
    return &g_revision;
}

uint64_t failure_code(DWORD fallback) {
    DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : fallback;
}

} // namespace tqzep_api
