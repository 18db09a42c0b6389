// tqzep-stack: stands in for the Lumo/IP stack on a machine without it. Creates
// the status area as the stack does, publishes changing values and the function
// state until asked to stop (--stop from another process, the stop event, or
// Ctrl+C), then detaches. `tqzep-stack --help` lists its options.
#include <windows.h>

#include <string>
#include <vector>

#include "access/com_uty.h"
#include "install_files.h"
#include "publisher.h"
#include "service_mode.h"
#include "shm/area_creation.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "stack_messages.h"
#include "stop_command.h"
#include "stop_event.h"
#include "stop_notice.h"
#include "tool_text.h"
#include "tools/common/stack_options.h"
#include "tools/common/tool_console.h"
#include "util/win_handles.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Ctrl+C sets an event of this process alone: a simulator that could not
// start must not be able to stop the one that runs. The handler runs on a
// thread of its own, at any time until the process ends, so the event lives
// as long as the process: it is never closed, and a handle value reused by
// another object is never set.
HANDLE interruptEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onConsoleControl(DWORD) {
    if (interruptEvent() != nullptr)
        SetEvent(interruptEvent());
    return TRUE;
}

// Runs the simulator until it is asked to stop; started tells the caller
// when the status area holds its first values (the service then reports
// that it runs). A failure before that is told through printStackError.
int runSimulator(const StackOptions& options, const SimulatorStarted& started) {
    const HANDLE interrupt = interruptEvent();
    if (interrupt == nullptr) {
        const DWORD error = GetLastError();
        printStackError(L"no event for Ctrl+C (error " + std::to_wstring(error) + L")");
        return kExitFailed;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);

    // The ready event must be there before anything is made: one that is
    // not would never be set.
    tq::UniqueHandle ready;
    if (!options.readyEvent.empty()) {
        ready.reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, options.readyEvent.c_str()));
        if (!ready) {
            printStackError(L"--ready-event " + options.readyEvent +
                            L": no such event (the caller makes it before starting the "
                            L"simulator); " +
                            errorWords(GetLastError()) + L"\nsee 'tqzep-stack --help'");
            return kExitUsage;
        }
    }

    StackAccountTables tables(options.accounts);
    if (!initialize_softlumoip_info_area_for(tables.tables())) {
        reportCreationFailure(GetLastError(), options);
        detach_softlumoip_info_area();
        return kExitFailed;
    }
    // The notice is complete before the stop event, which --stop opens first,
    // is there.
    StopNotice notice;
    notice.publish(options.stopEvent, tables.tables().mapping_rights, areaFilePath());
    std::wstring refusal;
    tq::UniqueHandle stop =
        createStopEvent(options.stopEvent, tables.tables().mapping_rights, refusal);
    if (!stop) {
        printStackError(refusal + L"; not started");
        detach_softlumoip_info_area();
        return kExitFailed;
    }
    // The running state and the first values are there before anyone is
    // told that the area is ready.
    Publisher publisher;
    uint64_t tick = 1;
    int status = 0;
    if (!publisher.publish(tick)) {
        printStackError(L"update failed, error " + stack_text::lowerHex(GetLastError()));
        status = kExitFailed;
    } else {
        // The process id tells an operator which process holds the area.
        printStackLine(L"tqzep-stack: status area ready (process " +
                       std::to_wstring(GetCurrentProcessId()) + L")");
        if (ready)
            SetEvent(ready.get());
        if (started.ready)
            started.ready();
    }
    const HANDLE ends[] = {stop.get(), interrupt};
    while (status == 0 && (options.ticks == 0 || tick < options.ticks)) {
        if (WaitForMultipleObjects(2, ends, FALSE, options.intervalMs) != WAIT_TIMEOUT)
            break;
        if (!publisher.publish(++tick)) {
            printStackError(L"update failed, error " + stack_text::lowerHex(GetLastError()));
            status = kExitFailed;
        }
    }
    // The stop event goes before the status area is let go, so a simulator
    // that takes the area over next never opens this one's.
    stop.reset();
    const DWORD notRecorded = recordStop(options.stopReason);
    detach_softlumoip_info_area();
    if (notRecorded != 0) {
        printStackError(L"the stopped state was not recorded: " +
                        stopNotRecordedReason(notRecorded) +
                        L"; tools show the stack as gone without stopping");
        if (status == 0)
            status = kExitStopNotRecorded;
    }
    // The last word for --stop, once the area is let go of.
    notice.finish({static_cast<uint32_t>(status), notRecorded});
    printStackLine(L"tqzep-stack: stopped");
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    StackOptions options;
    std::wstring error;
    if (!parseStackOptions(argc, argv, options, error)) {
        printStackError(error + L"\nsee 'tqzep-stack --help'");
        return kExitUsage;
    }
    switch (options.mode) {
    case StackMode::kHelp:
        tool_console::out(kStackHelp);
        tool_console::flush();
        return 0;
    case StackMode::kStop:
        return stopRunningSimulator(options.stopEvent);
    case StackMode::kInstallFiles:
        return installProductFiles(options.accounts);
    case StackMode::kRun:
        break;
    }
    return options.service ? runAsService(options, runSimulator)
                           : runSimulator(options, SimulatorStarted{});
}
