// Named mapping objects over the backing file: made anew, or found made
// already by another process.
#pragma once

#include <windows.h>

#include "shm/record_layout.h"
#include "util/win_handles.h"

struct NamedMapping {
    tq::UniqueHandle handle; // empty on failure
    bool existed = false;    // an object of that name was there already
};

// Creates the mapping `name` over file. An object of that name that exists
// already is used instead: through the handle creating returned, or, when that
// object's DACL refuses what creating asks for (ERROR_ACCESS_DENIED), through
// one opened with open_access. On failure the last error is the creation's
// own, also when the follow-up open fails.
// size: the object's, the area's unless given.
NamedMapping create_named_mapping(HANDLE file, SECURITY_ATTRIBUTES* sa, DWORD protect,
                                  const wchar_t* name, DWORD open_access,
                                  DWORD size = shm_layout::kAreaSize);
