// The status area's events in the Application log: what an administrator
// must see even where nobody reads the product log.
#pragma once

#include <windows.h>

#include <string>

// The process ends through fatal_termination; error is the last error that
// led there.
void report_fatal_termination_event(DWORD error);

// Creation refused an object under name that is not the area's; why is the
// verdict's text, owner the object's owner as the log line names it.
void report_mapping_refused_event(const wchar_t* name, const char* why, const std::string& owner);
