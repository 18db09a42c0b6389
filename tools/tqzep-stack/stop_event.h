// The simulator's stop event: one it made itself, or one whose owner is
// trusted (left by a simulator that is ending, or by a --stop that still
// holds it). Any other object under its name was planted by another account
// to stop the stack at will or to keep it from starting, and is refused.
#pragma once

#include <windows.h>

#include <string>

#include "shm/lumoShmAccessPrvInfo.h"
#include "util/win_handles.h"

// The stop event for a simulator that holds the status area, reset; empty
// with the reason in refusal (a whole sentence naming the object and its
// owner) when the name is another account's or another object's.
// accounts: the area's mapping table, whose writers may stop it too.
tq::UniqueHandle createStopEvent(const std::wstring& name, const SetDaclTbl* accounts,
                                 std::wstring& refusal);

// The running simulator's stop event, opened to be set; empty with the
// reason in refusal when there is none or it is not the stack's own.
tq::UniqueHandle openStopEvent(const std::wstring& name, std::wstring& refusal);
