// Times as tqzepctl shows them: local for a person, UTC for a script.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tqzepctl {

// "08:14:43", the local time.
std::string local_clock(const SYSTEMTIME& utc);
// "2024-05-01T21:14:43.120+09:00": the local time with its offset from UTC.
std::string local_iso_time(const SYSTEMTIME& utc);
// "2024-05-01T12:14:43.120Z".
std::string utc_iso_time(const SYSTEMTIME& utc);

// A FILETIME in UTC (100-ns units since 1601) as a SYSTEMTIME; false when it
// is out of the range a SYSTEMTIME holds.
bool utc_of_file_time(uint64_t file_time, SYSTEMTIME& utc);

} // namespace tqzepctl
