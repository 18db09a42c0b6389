// tqzep-stack --stop: stops the simulator that holds the status area and
// says how its stop went, from the simulator's own stop notice.
#pragma once

#include <string>

// The simulator's and --stop's exit status when the simulator stopped and let
// go of the area but could not record its stopped state.
constexpr int kExitStopNotRecorded = 3;

// Why the stopped state was not recorded, from the last try's error.
std::wstring stopNotRecordedReason(unsigned long error);

// --stop: 0 stopped with its stopped state recorded, kExitStopNotRecorded
// when it was not, 1 when there was no simulator or it ended otherwise.
int stopRunningSimulator(const std::wstring& eventName);
