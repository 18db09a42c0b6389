// tqzep-stack: stands in for the Lumo/IP stack on a machine without it. Creates
// the status area as the stack does, publishes changing values and the function
// state until asked to stop (--stop from another process, the stop event, or
// Ctrl+C), then detaches.
//
//   tqzep-stack [--accounts NAME:rw,NAME:r,...] [--interval MS] [--ticks N]
//               [--stop-reason CODE] [--stop-event NAME] [--ready-event NAME]
//   tqzep-stack --stop [--stop-event NAME]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "shm/area_creation.h"
#include "stack_options.h"
#include "util/win_handles.h"

namespace {

HANDLE g_stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
    SetEvent(g_stopEvent);
    return TRUE;
}

int signalRunningSimulator(const std::wstring& eventName) {
    tq::UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
    if (!stop) {
        std::fwprintf(stderr, L"tqzep-stack: no simulator is running (%ls)\n", eventName.c_str());
        return 1;
    }
    return SetEvent(stop.get()) ? 0 : 1;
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

} // namespace

int wmain(int argc, wchar_t** argv) {
    StackOptions options;
    std::wstring error;
    if (!parseStackOptions(argc, argv, options, error)) {
        std::fwprintf(stderr, L"tqzep-stack: %ls\n", error.c_str());
        return 2;
    }
    if (options.stopOther)
        return signalRunningSimulator(options.stopEvent);

    tq::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, options.stopEvent.c_str()));
    if (!stop) {
        std::fwprintf(stderr, L"tqzep-stack: stop event not created (%lu)\n", GetLastError());
        return 1;
    }
    g_stopEvent = stop.get();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);

    StackAccountTables tables(options.accounts);
    if (!initialize_softlumoip_info_area_for(tables.tables())) {
        DWORD error = GetLastError();
        if (error == kShmErrStackRunning)
            std::fwprintf(stderr, L"tqzep-stack: another stack holds the status area and runs; "
                                  L"it is left as it is (error 0x%08lx)\n",
                          error);
        else
            std::fwprintf(stderr, L"tqzep-stack: status area not created, error 0x%08lx\n",
                          error);
        detach_softlumoip_info_area();
        return 1;
    }
    std::printf("tqzep-stack: status area ready\n");
    std::fflush(stdout);
    if (!options.readyEvent.empty()) {
        tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, options.readyEvent.c_str()));
        if (ready)
            SetEvent(ready.get());
    }

    int status = 0;
    set_lumo_state_softlumoip_info_area(kRunningState, 0, kLockTime);
    for (uint64_t tick = 1; options.ticks == 0 || tick <= options.ticks; ++tick) {
        if (WaitForSingleObject(stop.get(), options.intervalMs) == WAIT_OBJECT_0)
            break;
        if (!publish(tick)) {
            std::fwprintf(stderr, L"tqzep-stack: update failed, error 0x%08lx\n", GetLastError());
            status = 1;
            break;
        }
    }
    set_lumo_state_softlumoip_info_area(0, options.stopReason, kLockTime); // stopped
    detach_softlumoip_info_area();
    std::printf("tqzep-stack: stopped\n");
    return status;
}
