// What holds an object name in the kernel's namespace when it is not the
// kind of object asked for: CreateFileMappingW, OpenFileMappingW, CreateEventW
// and the like fail with ERROR_INVALID_HANDLE on a name that an object of
// another kind holds. Any user may make an event, mutex, semaphore or
// waitable timer under "Global\" without any privilege.
#pragma once

#include <windows.h>

#include "util/win_handles.h"

namespace tq {

struct NameHolder {
    const char* kind = nullptr; // "event", "mutex", ...; null when it cannot be told
    UniqueHandle object;        // opened for READ_CONTROL; empty when its DACL refuses that
};

// The kind of the object under name, tried among the kinds that share the
// namespace of events and mappings. Nothing of the object is changed.
NameHolder find_name_holder(const wchar_t* name);

} // namespace tq
