// Named mapping objects over the backing file: made anew, or found made
// already by another process.
#pragma once

#include <windows.h>

#include "shm/lumoShmAccessPrvInfo.h"

struct NamedMapping {
    HANDLE handle = nullptr; // null on failure
    bool existed = false;    // an object of that name was there already
};

// Creates the mapping `name` over file. An object of that name that exists
// already is used instead: through the handle creating returned, or, when that
// object's DACL refuses what creating asks for (ERROR_ACCESS_DENIED), through
// one opened with open_access. On failure the last error is the creation's
// own, also when the follow-up open fails.
NamedMapping create_named_mapping(HANDLE file, SECURITY_ATTRIBUTES* sa, DWORD protect,
                                  const wchar_t* name, DWORD open_access);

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
