// Pure text building of the installer log: message cut, entry text, time
// stamp with its UTC offset, and the own-mode line. No I/O, so tests call
// these directly.
#pragma once

#include <windows.h>

#include <string>

namespace inst_log {

constexpr size_t kMessageLimit = 1024;        // characters of a formatted message
constexpr size_t kEntryLimit = 2048;          // characters of an entry text
constexpr size_t kLineLimit = 2048;           // characters of an own-mode line
constexpr size_t kErrorTextLimit = 255;       // characters of an error text
constexpr size_t kMessageBoxTextLimit = 1023; // characters of the "Fail" box text

// Offset of local time from UTC, from the zone's Bias alone (UTC = local +
// Bias minutes). Both parts carry the sign of the negated bias.
struct UtcOffset {
    int hours;
    int minutes;
};
UtcOffset utcOffsetOf(long bias);

// "2024.05.06 07:08:09.010 UTC=+9:00" for a bias of -540.
std::wstring timeStamp(const SYSTEMTIME& local, long bias);

// "file, L:line, function, message\n", cut to kEntryLimit characters
// (the line feed is kept).
std::wstring entryText(const wchar_t* file, unsigned line, const wchar_t* function,
                       const std::wstring& message);

// Time stamp, tag and entry text joined by ", "; without a time zone
// (local == nullptr) the prefix is empty, so the line starts with ", ".
// Cut to kLineLimit characters (the line feed is kept).
std::wstring ownModeLine(const SYSTEMTIME* local, long bias, const wchar_t* tag,
                         const std::wstring& entry);

// Every line feed, and every carriage return right before one, becomes a blank.
void lineBreaksToBlanks(std::wstring& text);

// Cuts text to limit characters; when it ended in a line feed, the cut text does too.
void cutKeepingLineEnd(std::wstring& text, size_t limit);

} // namespace inst_log
