// Events in the Application log, under the source the install step
// registers with the DLL as its message file. Event ids and texts are the
// DLL's message table (api/event_messages.mc, header event_messages.h).
#pragma once

#include <windows.h>

#include <initializer_list>

namespace tq {

// The Application log's source of the library's events.
constexpr wchar_t kEventSourceName[] = L"TQZEPManagerLib";

// Writes one event of the message table with its inserts (%1, %2, ...).
// false when the source cannot be opened or the event not written; the
// thread's last-error value is kept either way, so a report on a failure
// path does not change the reason that path leaves.
bool report_event(WORD type, DWORD eventId, std::initializer_list<const wchar_t*> inserts);

// Every event goes through this function, ReportEventW by default. Wine's
// event log stores nothing that can be read back, so tests replace it to see
// what would be written. nullptr restores the default. Returns the previous one.
using ReportEventFunction = BOOL(WINAPI*)(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*,
                                          LPVOID);
ReportEventFunction set_report_event_function(ReportEventFunction function);

} // namespace tq
