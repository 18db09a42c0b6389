/*
 * Stands in for the library's event reporting and keeps each event either in a list of this
 * process or as a line of a wide-character text file. Both replacement functions build a
 * RecordedEvent through recorded() and differ only in where they put it. The list and the file
 * name are shared by the whole process, so a new EventRecorder empties the list for all.
 * readRecordedEvents turns the file's lines back into the same structures.
 */
#include "support/event_recorder.h"

#include <mutex>

#include "access/event_log.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

std::mutex g_lock;
std::vector<RecordedEvent> g_events;
std::wstring g_file;

// A null insert becomes the text "(null)": the number of inserts stays equal to count, and no
// string is built from a null pointer.
RecordedEvent recorded(WORD type, DWORD id, WORD count, LPCWSTR* strings) {
    RecordedEvent event{type, id, {}};
    for (WORD i = 0; i < count; ++i)
        event.inserts.emplace_back(strings[i] != nullptr ? strings[i] : L"(null)");
    return event;
}

BOOL WINAPI recordInMemory(HANDLE source, WORD type, WORD, DWORD id, PSID, WORD count, DWORD,
                           LPCWSTR* strings, LPVOID) {
    if (source == nullptr)
        return FALSE;
    std::lock_guard<std::mutex> hold(g_lock);
    g_events.push_back(recorded(type, id, count, strings));
    return TRUE;
}

BOOL WINAPI recordInFile(HANDLE source, WORD type, WORD, DWORD id, PSID, WORD count, DWORD,
                         LPCWSTR* strings, LPVOID) {
    if (source == nullptr)
        return FALSE;
    const RecordedEvent event = recorded(type, id, count, strings);
    // Event 4711 of type 1 with inserts "a" and "b" gives "1 4711 a|b". Inserts must hold no bar
    // or line feed, as the reader splits there.
    std::wstring line = std::to_wstring(event.type) + L" " + std::to_wstring(event.id) + L" ";
    for (size_t i = 0; i < event.inserts.size(); ++i)
        line += (i ? L"|" : L"") + event.inserts[i];
    line += L"\n";
    // Written through at once: the process may end in the next moment.
    tq::UniqueFile file(CreateFileW(g_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), line.data(),
                             static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
}

} // namespace

EventRecorder::EventRecorder() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Cleared before the function is installed, so no event of this recorder can be lost.
    g_events.clear();
    tq::set_report_event_function(recordInMemory);
}

EventRecorder::~EventRecorder() {
    tq::set_report_event_function(nullptr);
}

std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_events;
}

void recordEventsToFile(const std::wstring& file) {
    g_file = file;
    tq::set_report_event_function(recordInFile);
}

std::vector<RecordedEvent> readRecordedEvents(const std::wstring& file) {
    std::vector<RecordedEvent> events;
    tq::UniqueFile stream(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!stream || !GetFileSizeEx(stream.get(), &size))
        return events;
    // The file size counts bytes and the text wide characters of two bytes: 22 bytes make 11
    // characters.
    std::wstring text(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    if (!ReadFile(stream.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                  &read, nullptr))
        return events;
    size_t start = 0;
    // Only text up to a line feed counts as an event, so an unfinished last line is left out.
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        const std::wstring line = text.substr(start, end - start);
        RecordedEvent event;
        // In "1 4711 a|b" the spaces are at 1 and 6: the type is "1", the id the 4 characters from
        // 2, and the inserts start at 7. Later spaces belong to the inserts.
        const size_t space1 = line.find(L' ');
        const size_t space2 = line.find(L' ', space1 + 1);
        event.type = static_cast<WORD>(std::stoul(line.substr(0, space1)));
        event.id = static_cast<DWORD>(std::stoul(line.substr(space1 + 1, space2 - space1 - 1)));
        for (size_t from = space2 + 1;;) {
            const size_t bar = line.find(L'|', from);
            // Without a further bar the length is huge and substr stops at the line's end. An
            // event without inserts therefore reads back with one empty insert.
            event.inserts.push_back(line.substr(from, bar - from));
            if (bar == std::wstring::npos)
                break;
            from = bar + 1;
        }
        events.push_back(event);
    }
    return events;
}

} // namespace tqtest
