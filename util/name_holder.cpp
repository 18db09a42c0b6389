#include "util/name_holder.h"

namespace tq {

namespace {

// Each open fails with ERROR_INVALID_HANDLE for an object of another kind,
// and with ERROR_ACCESS_DENIED for one of its own kind whose DACL refuses
// READ_CONTROL: either way the kind is told.
struct Kind {
    const char* name;
    HANDLE (*open)(const wchar_t* name);
};
const Kind kKinds[] = {
    {"event", [](const wchar_t* n) { return OpenEventW(READ_CONTROL, FALSE, n); }},
    {"mutex", [](const wchar_t* n) { return OpenMutexW(READ_CONTROL, FALSE, n); }},
    {"semaphore", [](const wchar_t* n) { return OpenSemaphoreW(READ_CONTROL, FALSE, n); }},
    {"waitable timer", [](const wchar_t* n) { return OpenWaitableTimerW(READ_CONTROL, FALSE, n); }},
    {"file mapping", [](const wchar_t* n) { return OpenFileMappingW(READ_CONTROL, FALSE, n); }},
    {"job object", [](const wchar_t* n) { return OpenJobObjectW(READ_CONTROL, FALSE, n); }},
};

} // namespace

NameHolder find_name_holder(const wchar_t* name) {
    LastErrorKeeper keep;
    NameHolder holder;
    for (const Kind& kind : kKinds) {
        holder.object.reset(kind.open(name));
        if (holder.object || GetLastError() == ERROR_ACCESS_DENIED) {
            holder.kind = kind.name;
            break;
        }
    }
    return holder;
}

} // namespace tq
