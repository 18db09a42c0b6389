// The local time of a report, cheaply: every report takes one.
#pragma once

#include <windows.h>

namespace tqlog {

// What GetLocalTime gives, from the system time and the local offset of the
// current minute. The offset is looked up once per minute: time-zone and
// daylight-saving changes fall on minute boundaries.
void currentLocalTime(SYSTEMTIME& out) noexcept;

} // namespace tqlog
