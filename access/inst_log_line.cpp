#include "access/inst_log_line.h"

#include <cstdio>

namespace inst_log {

UtcOffset utcOffsetOf(long bias) {
    const long offset = -bias; // C++ division truncates toward zero, keeping the sign
    return {static_cast<int>(offset / 60), static_cast<int>(offset % 60)};
}

std::wstring timeStamp(const SYSTEMTIME& local, long bias) {
    const UtcOffset offset = utcOffsetOf(bias);
    wchar_t buffer[64];
    _snwprintf(buffer, 63, L"%04u.%02u.%02u %02u:%02u:%02u.%03u UTC=%+02d:%02d", local.wYear,
               local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
               local.wMilliseconds, offset.hours, offset.minutes);
    buffer[63] = L'\0';
    return buffer;
}

void cutKeepingLineEnd(std::wstring& text, size_t limit) {
    if (text.size() <= limit || limit == 0)
        return;
    const bool endedInLineFeed = text.back() == L'\n';
    text.resize(limit);
    if (endedInLineFeed)
        text.back() = L'\n';
}

std::wstring entryText(const wchar_t* file, unsigned line, const wchar_t* function,
                       const std::wstring& message) {
    std::wstring text = file;
    text += L", L:";
    text += std::to_wstring(line);
    text += L", ";
    text += function;
    text += L", ";
    text += message;
    text += L'\n';
    cutKeepingLineEnd(text, kEntryLimit);
    return text;
}

std::wstring ownModeLine(const SYSTEMTIME* local, long bias, const wchar_t* tag,
                         const std::wstring& entry) {
    std::wstring line;
    if (local) {
        line = timeStamp(*local, bias);
        line += L", ";
        line += tag;
    }
    line += L", ";
    line += entry;
    cutKeepingLineEnd(line, kLineLimit);
    return line;
}

void lineBreaksToBlanks(std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' || (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n'))
            text[i] = L' ';
    }
}

} // namespace inst_log
