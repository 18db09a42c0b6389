// What the library would write to the Application log, seen through its
// event seam: Wine's event log keeps nothing that can be read back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tqtest {

struct RecordedEvent {
    WORD type = 0;
    DWORD id = 0;
    std::vector<std::wstring> inserts;
};

// Records the events of this process while it lives.
class EventRecorder {
  public:
    EventRecorder();
    ~EventRecorder(); // the real ReportEventW again
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;
    std::vector<RecordedEvent> events() const;
};

// For a helper process that ends before it could tell: every event is
// appended at once to file, one line each ("type id insert|insert|..."),
// read back with readRecordedEvents.
void recordEventsToFile(const std::wstring& file);
std::vector<RecordedEvent> readRecordedEvents(const std::wstring& file);

} // namespace tqtest
