#include "stop_event.h"

#include "shm/mapping_takeover.h"
#include "shm/stack_security.h"
#include "util/name_holder.h"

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

// What else stands under an event's name (an object of another kind; its
// owner, when it lets READ_CONTROL be had).
std::wstring otherObject(const std::wstring& name) {
    const tq::NameHolder holder = tq::find_name_holder(name.c_str());
    if (holder.kind == nullptr)
        return L"the name " + name + L" is taken by an object that is not an event";
    bool trusted = false;
    std::wstring owner = L"unknown";
    if (holder.object)
        ownerOf(holder.object.get(), trusted, owner);
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
    return L"the name " + name + L" is taken by a " + stack_text::widen(holder.kind) + L" (owner " +
           owner + L"), not an event";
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
