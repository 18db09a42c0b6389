#include "stop_event.h"

#include "shm/mapping_takeover.h"
#include "shm/stack_security.h"

#include "tool_text.h"

namespace {

constexpr char kFunction[] = "stop_event";
constexpr DWORD kStopperRights = EVENT_MODIFY_STATE | READ_CONTROL | SYNCHRONIZE;

// The owner of an object as text, and whether it is trusted.
bool ownerOf(HANDLE object, bool& trusted, std::wstring& owner) {
    std::string text;
    if (!check_object_owner(kFunction, object, SE_KERNEL_OBJECT, trusted, text))
        return false;
    owner = stack_text::widen(text); // a SID string, "none" or "unknown"
    return true;
}

// What else may stand under an event's name: the kernel objects that share
// its namespace, each opened just to read its owner.
struct OtherKind {
    const wchar_t* what;
    HANDLE (*open)(const wchar_t* name);
};
const OtherKind kOtherKinds[] = {
    {L"mutex", [](const wchar_t* n) { return OpenMutexW(READ_CONTROL, FALSE, n); }},
    {L"semaphore", [](const wchar_t* n) { return OpenSemaphoreW(READ_CONTROL, FALSE, n); }},
    {L"waitable timer",
     [](const wchar_t* n) { return OpenWaitableTimerW(READ_CONTROL, FALSE, n); }},
    {L"file mapping", [](const wchar_t* n) { return OpenFileMappingW(READ_CONTROL, FALSE, n); }},
    {L"job object", [](const wchar_t* n) { return OpenJobObjectW(READ_CONTROL, FALSE, n); }},
};

std::wstring otherObject(const std::wstring& name) {
    for (const OtherKind& kind : kOtherKinds) {
        tq::UniqueHandle object(kind.open(name.c_str()));
        if (!object)
            continue;
        bool trusted = false;
        std::wstring owner = L"unknown";
        ownerOf(object.get(), trusted, owner);
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
        return L"the name " + name + L" is taken by a " + kind.what + L" (owner " + owner +
               L"), not an event";
    }
    return L"the name " + name + L" is taken by an object that is not an event";
}

// refusal when event is not the stack's: its owner is not trusted.
bool isStacksOwn(HANDLE event, const std::wstring& name, std::wstring& refusal) {
    bool trusted = false;
    std::wstring owner;
    if (!ownerOf(event, trusted, owner)) {
        refusal = L"the owner of the stop event " + name + L" cannot be read (error " +
                  std::to_wstring(GetLastError()) + L")";
        return false;
    }
    if (!trusted)
        refusal = L"the stop event " + name + L" has an untrusted owner (" + owner + L")";
    return trusted;
}

} // namespace

tq::UniqueHandle createStopEvent(const std::wstring& name, const SetDaclTbl* accounts,
                                 std::wstring& refusal) {
    StackObjectSecurity security;
    if (!security.build(accounts, {EVENT_ALL_ACCESS, kStopperRights, 0})) {
        refusal = L"the stop event's security cannot be built (error " +
                  std::to_wstring(GetLastError()) + L")";
        return {};
    }
    SetLastError(ERROR_SUCCESS);
    tq::UniqueHandle stop(CreateEventW(security.attributes(), TRUE, FALSE, name.c_str()));
    const DWORD error = GetLastError();
    if (stop && error != ERROR_ALREADY_EXISTS)
        return stop;
    if (!stop && error == ERROR_ACCESS_DENIED) // there, but not all rights on it
        stop.reset(OpenEventW(kStopperRights, FALSE, name.c_str()));
    if (!stop) {
        if (error == ERROR_INVALID_HANDLE)
            refusal = otherObject(name);
        else
            refusal = L"the stop event " + name + L" cannot be made (error " +
                      std::to_wstring(error) + L")";
        return {};
    }
    if (!isStacksOwn(stop.get(), name, refusal))
        return {};
    // Its signal was meant for the simulator that made it.
    ResetEvent(stop.get());
    return stop;
}

tq::UniqueHandle openStopEvent(const std::wstring& name, std::wstring& refusal) {
    tq::UniqueHandle stop(OpenEventW(kStopperRights, FALSE, name.c_str()));
    if (!stop) {
        if (GetLastError() == ERROR_INVALID_HANDLE)
            refusal = otherObject(name);
        else
            refusal = L"no simulator is running (no stop event " + name + L")";
        return {};
    }
    if (!isStacksOwn(stop.get(), name, refusal))
        return {};
    return stop;
}
