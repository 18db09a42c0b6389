// tqzep-stack --service: the simulator as a Windows service. The service
// control manager starts it; its stop ends the simulator as --stop does
// (through the stop event), so the stopped state and --stop-reason are
// recorded as on any other stop. The simulator's exit status is the service's
// specific exit code: 3 when its stopped state could not be recorded.
#pragma once

#include "tools/common/stack_options.h"

// The service's name, as the installer package registers it.
constexpr wchar_t kStackServiceName[] = L"TqzepStack";

// Runs run(options) as the service's work and returns its exit status; 1
// when the process was not started by the service control manager.
int runAsService(const StackOptions& options, int (*run)(const StackOptions&));
