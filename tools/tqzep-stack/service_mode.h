// tqzep-stack --service: the simulator as a Windows service. The service
// control manager starts it; it reports START_PENDING until the status area
// holds its first values, then RUNNING; a start that fails ends in STOPPED
// with the simulator's exit status as the service-specific exit code and an
// event that names the reason. Its stop ends the simulator as --stop does
// (through the stop event), so the stopped state and --stop-reason are
// recorded as on any other stop. The simulator's exit status is the service's
// specific exit code: 3 when its stopped state could not be recorded.
#pragma once

#include "tools/common/stack_options.h"

// The service's name, as the installer package registers it.
constexpr const wchar_t* kStackServiceName = tq_layout::kSimulatorServiceName;

// What the simulator tells the one who runs it while it starts.
struct SimulatorStarted {
    void (*ready)() = nullptr; // the status area holds its first values
};
using SimulatorRun = int (*)(const StackOptions&, const SimulatorStarted&);

// Runs run(options, ...) as the service's work and returns its exit status;
// 1 when the process was not started by the service control manager.
int runAsService(const StackOptions& options, SimulatorRun run);
