// The result records of the exports, one pair per thread. Every export starts
// by clearing its thread's record and storing its step.
#pragma once

#include <windows.h>

#include "TQZEPManagerLib.h"

namespace tqzep_api {

SoftLumoIpResult* begin_result(int32_t step);
RevisionResult* begin_revision_result();

// The thread's last-error value as an error code. A failed call that left 0
// behind gets `fallback`, so a failure never reads as success.
uint64_t failure_code(DWORD fallback = ERROR_GEN_FAILURE);

} // namespace tqzep_api
