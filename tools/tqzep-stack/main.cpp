// tqzep-stack: stands in for the Lumo/IP stack on a machine without it. Creates
// the status area as the stack does, publishes changing values and the function
// state until asked to stop (--stop from another process, the stop event, or
// Ctrl+C), then detaches. `tqzep-stack --help` lists its options.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install_files.h"
#include "shm/area_creation.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "stack_messages.h"
#include "stack_options.h"
#include "util/com_uty.h"
#include "util/win_handles.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Ctrl+C sets an event of this process alone: a simulator that could not
// start must not be able to stop the one that runs.
HANDLE g_interrupt = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
    SetEvent(g_interrupt);
    return TRUE;
}

// How long --stop waits for the simulator to let go of the status area.
constexpr int kStopWaitMs = 10000;
constexpr DWORD kStopPollMs = 20;

// The stop event exists only while a simulator holds the status area, so
// this reaches that one. Waits until it has let go.
int stopRunningSimulator(const std::wstring& eventName) {
    tq::UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
    if (!stop) {
        std::fwprintf(stderr, L"tqzep-stack: no simulator is running (no stop event %ls)\n",
                      eventName.c_str());
        return kExitFailed;
    }
    if (!SetEvent(stop.get())) {
        std::fwprintf(stderr, L"tqzep-stack: the stop event %ls cannot be set (error %lu)\n",
                      eventName.c_str(), GetLastError());
        return kExitFailed;
    }
    stop.reset();
    for (int waited = 0; waited < kStopWaitMs; waited += static_cast<int>(kStopPollMs)) {
        int present = 0;
        if (!query_stack_presence(&present) || present == 0) {
            std::wprintf(L"tqzep-stack: stopped the simulator of %ls; it has let go of %ls\n",
                         eventName.c_str(), areaFilePath().c_str());
            std::fflush(stdout);
            return 0;
        }
        Sleep(kStopPollMs);
    }
    std::fwprintf(stderr,
                  L"tqzep-stack: asked to stop, a stack still holds the status area "
                  L"after %d s\n",
                  kStopWaitMs / 1000);
    return kExitFailed;
}

// Records this simulator keeps changing, and how each value follows the tick.
struct Publication {
    uint8_t record;
    size_t size;
    void (*fill)(uint64_t tick, uint8_t* payload);
};

void fillCounter64(uint64_t tick, uint8_t* p) {
    uint64_t value = tick * 1000003ULL;
    std::memcpy(p, &value, sizeof value);
}
void fillUptime64(uint64_t, uint8_t* p) {
    uint64_t value = GetTickCount64();
    std::memcpy(p, &value, sizeof value);
}
void fillCounter32(uint64_t tick, uint8_t* p) {
    uint32_t value = static_cast<uint32_t>(tick);
    std::memcpy(p, &value, sizeof value);
}
void fillBlock(uint64_t tick, uint8_t* p) {
    for (size_t i = 0; i < 128; ++i)
        p[i] = static_cast<uint8_t>(tick + i);
}

const Publication kPublications[] = {
    {1, 8, fillCounter64},
    {2, 8, fillUptime64},
    {4, 4, fillCounter32},
    {69, 128, fillBlock},
};

constexpr uint32_t kLockTime = 50;
constexpr uint32_t kRunningState = 1;
constexpr unsigned kTicksPerStateChange = 8;

bool publish(uint64_t tick) {
    uint8_t payload[128];
    for (const Publication& p : kPublications) {
        p.fill(tick, payload);
        if (write_data_to_softlumoip_info_area(p.record, payload, p.size, kLockTime) != p.size)
            return false;
    }
    if (tick % kTicksPerStateChange == 0) {
        uint32_t state = kRunningState + static_cast<uint32_t>(tick / kTicksPerStateChange % 3);
        if (!set_lumo_state_softlumoip_info_area(state, 0, kLockTime))
            return false;
    }
    return true;
}

// The named stop event, made once this simulator holds the status area. One
// that is there already was left by a simulator that is ending (or by a
// --stop still holding it): its signal was meant for that one.
tq::UniqueHandle createStopEvent(const std::wstring& name) {
    SetLastError(ERROR_SUCCESS);
    tq::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (stop && GetLastError() == ERROR_ALREADY_EXISTS)
        ResetEvent(stop.get());
    return stop;
}

int runSimulator(const StackOptions& options) {
    tq::UniqueHandle interrupt(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!interrupt) {
        std::fwprintf(stderr, L"tqzep-stack: no event for Ctrl+C (error %lu)\n", GetLastError());
        return kExitFailed;
    }
    g_interrupt = interrupt.get();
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
    tq::UniqueHandle stop = createStopEvent(options.stopEvent);
    if (!stop) {
        std::fwprintf(stderr, L"tqzep-stack: stop event %ls not created (error %lu)\n",
                      options.stopEvent.c_str(), GetLastError());
        detach_softlumoip_info_area();
        return kExitFailed;
    }
    // The process id tells an operator which process holds the area.
    std::printf("tqzep-stack: status area ready (process %lu)\n", GetCurrentProcessId());
    std::fflush(stdout);
    if (ready)
        SetEvent(ready.get());

    int status = 0;
    set_lumo_state_softlumoip_info_area(kRunningState, 0, kLockTime);
    const HANDLE ends[] = {stop.get(), interrupt.get()};
    for (uint64_t tick = 1; options.ticks == 0 || tick <= options.ticks; ++tick) {
        if (WaitForMultipleObjects(2, ends, FALSE, options.intervalMs) != WAIT_TIMEOUT)
            break;
        if (!publish(tick)) {
            std::fwprintf(stderr, L"tqzep-stack: update failed, error 0x%08lx\n", GetLastError());
            status = kExitFailed;
            break;
        }
    }
    // The stop event goes before the status area is let go, so a simulator
    // that takes the area over next never opens this one's.
    stop.reset();
    set_lumo_state_softlumoip_info_area(0, options.stopReason, kLockTime); // stopped
    detach_softlumoip_info_area();
    std::printf("tqzep-stack: stopped\n");
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    StackOptions options;
    std::wstring error;
    if (!parseStackOptions(argc, argv, options, error)) {
        std::fwprintf(stderr, L"tqzep-stack: %ls\nsee 'tqzep-stack --help'\n", error.c_str());
        return kExitUsage;
    }
    switch (options.mode) {
    case StackMode::kHelp:
        std::fputws(kStackHelp, stdout);
        return 0;
    case StackMode::kStop:
        return stopRunningSimulator(options.stopEvent);
    case StackMode::kInstallFiles:
        return installProductFiles(options.accounts);
    case StackMode::kRun:
        break;
    }
    return runSimulator(options);
}
