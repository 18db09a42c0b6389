// Taking over a shared mapping that outlived the stack that made it.
#pragma once

#include <windows.h>

#include "shm/lumoShmAccessPrvInfo.h"

// What a creator needs on an existing shared mapping to take it over: its
// owner, its DACL and a writable view.
constexpr DWORD kTakeOverAccess = READ_CONTROL | WRITE_DAC | FILE_MAP_READ | FILE_MAP_WRITE;

// Takes over an existing shared mapping (a tool attached across a restart of
// the stack keeps it alive): its owner must be SYSTEM, Administrators or this
// process's own user, and it must hold a whole area; then it gets the DACL of
// params. 1, or 0 with the refusal reported under fn and its reason as the
// last error (ERROR_ALREADY_EXISTS for a foreign owner). The handle stays the
// caller's.
int take_over_shared_mapping(const char* fn, HANDLE mapping, SecPrmSt* params);
