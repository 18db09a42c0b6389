#include "access/event_log.h"

#include <atomic>
#include <vector>

namespace tq {
namespace {

std::atomic<ReportEventFunction> g_reportEvent{&ReportEventW};

} // namespace

ReportEventFunction set_report_event_function(ReportEventFunction function) {
    return g_reportEvent.exchange(function != nullptr ? function : &ReportEventW);
}

bool report_event(WORD type, DWORD eventId, std::initializer_list<const wchar_t*> inserts) {
    const DWORD saved = GetLastError();
    std::vector<LPCWSTR> strings(inserts.begin(), inserts.end());
    // Opened per event: the events are rare (a process that is about to end,
    // a refused creation) and a source kept open would be one more handle
    // in every host.
    HANDLE source = RegisterEventSourceW(nullptr, kEventSourceName);
    bool written = false;
    if (source != nullptr) {
        written = g_reportEvent.load()(
                      source, type, 0, eventId, nullptr, static_cast<WORD>(strings.size()), 0,
                      strings.empty() ? nullptr : strings.data(), nullptr) != FALSE;
        DeregisterEventSource(source);
    }
    SetLastError(saved);
    return written;
}

} // namespace tq
