#include "service_mode.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "stack_messages.h"
#include "stop_event.h"
#include "util/win_handles.h"

namespace {

constexpr DWORD kStopRetryMs = 20;
constexpr DWORD kStopWaitHintMs = 10000;

// The service has one instance per process: the dispatcher's callbacks take
// no context of ours, so the work and its state sit here.
struct ServiceState {
    const StackOptions* options = nullptr;
    int (*run)(const StackOptions&) = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    SERVICE_STATUS status = {};
    HANDLE stopRequested = nullptr; // set by the control handler
    HANDLE runEnded = nullptr;      // set once run has returned
    int exitStatus = 1;
} g_service;

void setState(DWORD state, DWORD exitStatus = 0) {
    SERVICE_STATUS& s = g_service.status;
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = exitStatus;
    s.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopWaitHintMs : 0;
    SetServiceStatus(g_service.statusHandle, &s);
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
    tq::UniqueHandle stopRequested(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    tq::UniqueHandle runEnded(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_service.stopRequested = stopRequested.get();
    g_service.runEnded = runEnded.get();
    tq::UniqueHandle forwarder;
    if (stopRequested && runEnded)
        forwarder.reset(CreateThread(nullptr, 0, forwardStop, nullptr, 0, nullptr));
    if (!forwarder) {
        setState(SERVICE_STOPPED, 1);
        return;
    }
    setState(SERVICE_RUNNING);
    g_service.exitStatus = g_service.run(*g_service.options);
    SetEvent(g_service.runEnded);
    WaitForSingleObject(forwarder.get(), INFINITE);
    setState(SERVICE_STOPPED, static_cast<DWORD>(g_service.exitStatus));
}

} // namespace

int runAsService(const StackOptions& options, int (*run)(const StackOptions&)) {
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
