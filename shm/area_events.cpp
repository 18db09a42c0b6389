#include "shm/area_events.h"

#include <event_messages.h>

#include <string>

#include "access/event_log.h"

namespace {

std::wstring widened(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text)); // ASCII texts
}

} // namespace

void report_fatal_termination_event(DWORD error) {
    // Starts empty, so a failed GetModuleFileNameW still leaves a valid string to report.
    wchar_t image[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, image, MAX_PATH);
    const std::wstring process = std::to_wstring(GetCurrentProcessId());
    const std::wstring reason = L"error " + std::to_wstring(error);
    tq::report_event(EVENTLOG_ERROR_TYPE, TQZEP_EVENT_FATAL_TERMINATION,
                     {process.c_str(), image, reason.c_str()});
}

void report_mapping_refused_event(const wchar_t* name, const char* why, const std::string& owner) {
    // Named locals keep the text alive while report_event reads the raw pointers.
    const std::wstring verdict = widened(why);
    const std::wstring ownerText = widened(owner.c_str());
    tq::report_event(EVENTLOG_ERROR_TYPE, TQZEP_EVENT_MAPPING_REFUSED,
                     {name, verdict.c_str(), ownerText.c_str()});
}
