#include "service_mode.h"

#include <windows.h>

#include <event_messages.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "access/event_log.h"
#include "stack_messages.h"
#include "stop_event.h"
#include "util/win_handles.h"

namespace {

constexpr DWORD kStopRetryMs = 20;
constexpr DWORD kStopWaitHintMs = 10000;
// The area's creation waits up to 5 s for a lock of the backing file; a
// checkpoint each second tells the service manager the start goes on.
constexpr DWORD kStartWaitHintMs = 10000;
constexpr DWORD kStartCheckpointMs = 1000;
constexpr int kExitFailed = 1;

// The service has one instance per process: the dispatcher's callbacks take
// no context of ours, so the work and its state sit here.
struct ServiceState {
    const StackOptions* options = nullptr;
    SimulatorRun run = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    std::mutex statusLock; // the status is reported from three threads
    SERVICE_STATUS status = {};
    HANDLE stopRequested = nullptr; // set by the control handler
    HANDLE ready = nullptr;         // set once the status area holds its first values
    HANDLE runEnded = nullptr;      // set once run has returned
    int exitStatus = kExitFailed;
} g_service;

// A checkpoint of START_PENDING comes only while the start is pending: one
// that lost the race with the ready area must not take RUNNING back.
void setState(DWORD state, DWORD exitStatus = 0) {
    std::lock_guard<std::mutex> hold(g_service.statusLock);
    SERVICE_STATUS& s = g_service.status;
    if (state == SERVICE_START_PENDING && s.dwCurrentState != 0 &&
        s.dwCurrentState != SERVICE_START_PENDING)
        return;
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCheckPoint = state == SERVICE_START_PENDING && s.dwCurrentState == SERVICE_START_PENDING
                         ? s.dwCheckPoint + 1
                         : 0;
    s.dwCurrentState = state;
    s.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = exitStatus;
    s.dwWaitHint = state == SERVICE_STOP_PENDING    ? kStopWaitHintMs
                   : state == SERVICE_START_PENDING ? kStartWaitHintMs
                                                    : 0;
    SetServiceStatus(g_service.statusHandle, &s);
}

void onReady() {
    SetEvent(g_service.ready);
    setState(SERVICE_RUNNING);
}

// A start that ends before the area is ready: STOPPED with the exit status
// as the service-specific code, and an event, since a service's standard
// error reaches no one.
void reportFailedStart(int exitStatus, std::wstring reason) {
    if (reason.empty())
        reason = L"the simulator ended before the status area was ready";
    while (!reason.empty() && (reason.back() == L'.' || reason.back() == L' '))
        reason.pop_back(); // the event's text ends the sentence
    const std::wstring code = std::to_wstring(exitStatus);
    tq::report_event(EVENTLOG_ERROR_TYPE, TQZEP_EVENT_SERVICE_START_FAILED,
                     {kStackServiceName, reason.c_str(), code.c_str()});
    setState(SERVICE_STOPPED, static_cast<DWORD>(exitStatus));
}

// START_PENDING with a new checkpoint each second until the area is ready
// or the simulator has ended.
DWORD WINAPI reportStartPending(void*) {
    const HANDLE ends[] = {g_service.ready, g_service.runEnded};
    while (WaitForMultipleObjects(2, ends, FALSE, kStartCheckpointMs) == WAIT_TIMEOUT)
        setState(SERVICE_START_PENDING);
    return 0;
}

// Sets the simulator's stop event as --stop does. The event exists only once
// the simulator holds the status area, so a stop that comes while it starts
// is tried again until it is taken or the simulator has ended by itself.
DWORD WINAPI forwardStop(void*) {
    const HANDLE waits[] = {g_service.stopRequested, g_service.runEnded};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        return 0;
    do {
        std::wstring refusal;
        tq::UniqueHandle stop = openStopEvent(g_service.options->stopEvent, refusal);
        if (stop && SetEvent(stop.get()))
            return 0;
    } while (WaitForSingleObject(g_service.runEnded, kStopRetryMs) == WAIT_TIMEOUT);
    return 0;
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        setState(SERVICE_STOP_PENDING);
        SetEvent(g_service.stopRequested);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    g_service.statusHandle = RegisterServiceCtrlHandlerExW(kStackServiceName, onControl, nullptr);
    if (g_service.statusHandle == nullptr)
        return;
    setState(SERVICE_START_PENDING);
    tq::UniqueHandle stopRequested(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    tq::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    tq::UniqueHandle runEnded(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_service.stopRequested = stopRequested.get();
    g_service.ready = ready.get();
    g_service.runEnded = runEnded.get();
    tq::UniqueHandle forwarder;
    tq::UniqueHandle pending;
    if (stopRequested && ready && runEnded) {
        forwarder.reset(CreateThread(nullptr, 0, forwardStop, nullptr, 0, nullptr));
        pending.reset(CreateThread(nullptr, 0, reportStartPending, nullptr, 0, nullptr));
    }
    if (!forwarder || !pending) {
        const std::wstring reason =
            L"no thread or event to run it (error " + std::to_wstring(GetLastError()) + L")";
        SetEvent(g_service.runEnded);
        reportFailedStart(kExitFailed, reason);
        return;
    }
    SimulatorStarted started;
    started.ready = onReady;
    g_service.exitStatus = g_service.run(*g_service.options, started);
    SetEvent(g_service.runEnded);
    WaitForSingleObject(forwarder.get(), INFINITE);
    WaitForSingleObject(pending.get(), INFINITE);
    if (WaitForSingleObject(g_service.ready, 0) != WAIT_OBJECT_0)
        reportFailedStart(g_service.exitStatus != 0 ? g_service.exitStatus : kExitFailed,
                          lastStackError());
    else
        setState(SERVICE_STOPPED, static_cast<DWORD>(g_service.exitStatus));
}

} // namespace

int runAsService(const StackOptions& options, SimulatorRun run) {
    g_service.options = &options;
    g_service.run = run;
    std::wstring name = kStackServiceName;
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD error = GetLastError();
        printStackError(L"--service runs only when the service control manager starts it "
                        L"(error " +
                        std::to_wstring(error) + L")");
        return 1;
    }
    return g_service.exitStatus;
}
