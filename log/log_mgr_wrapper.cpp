#include "log/log_mgr_wrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "log/log_report.h"
#include "log/logger_manager.h"

namespace {

// Started means running or stopping; otherwise try a start.
bool ensureStarted() {
    {
        LoggerReadAccess access;
        if (access.logger() && access.logger()->state() != TQLUMOLogger::kStopped)
            return true;
    }
    return TQLUMOLoggerManager::initialize() != 0;
}

// The whole formatted text: the buffer is sized from the formatted length
// first, so nothing is cut here. A format the formatter rejects is kept as
// its own text.
std::wstring formatWide(const wchar_t* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0)
        return format;
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    _vsnwprintf(buffer.data(), buffer.size(), format, args);
    return std::wstring(buffer.data(), static_cast<size_t>(length));
}

// A carriage return before a line feed, and every line feed, become spaces
// (so a CR LF pair becomes two); the report call replaces lone carriage returns.
void lineBreaksToSpaces(std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' || (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n'))
            text[i] = L' ';
    }
}

// Narrow text in the C runtime's current locale. An empty text becomes one
// space; a text that does not convert, or whose narrow form needs more bytes
// than it has wide characters, becomes empty.
std::string toNarrow(const wchar_t* wide) {
    if (*wide == L'\0')
        return " ";
    size_t wideLength = std::wcslen(wide);
    // Measured first: not every runtime reports a cut text (STRUNCATE) from
    // the truncating conversion below; some return success with the cut text.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): a whole-text conversion keeps no state between calls
    size_t needed = std::wcstombs(nullptr, wide, 0);
    if (needed == static_cast<size_t>(-1) || needed > wideLength)
        return "";
    std::vector<char> buffer(wideLength + 1, '\0');
    size_t converted = 0;
    if (wcstombs_s(&converted, buffer.data(), buffer.size(), wide, _TRUNCATE) != 0)
        return "";
    return std::string(buffer.data());
}

} // namespace

CTQLUMOLogMgrWrapper::CTQLUMOLogMgrWrapper() {
    ensureStarted();
}

CTQLUMOLogMgrWrapper::~CTQLUMOLogMgrWrapper() {
    TQLUMOLoggerManager::finalize();
}

bool CTQLUMOLogMgrWrapper::report(const wchar_t* file, const wchar_t* function, int line,
                                  uint64_t code, uint16_t level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    bool result = vreport(file, function, line, code, level, format, args);
    va_end(args);
    return result;
}

bool CTQLUMOLogMgrWrapper::vreport(const wchar_t* file, const wchar_t* function, int line,
                                   uint64_t code, uint16_t level, const wchar_t* format,
                                   va_list args) {
    if (!ensureStarted())
        return false;
    int result = 0;
    // A missing text is no report: the report call would reject it.
    if (file && function && format) {
        try {
            std::wstring message = formatWide(format, args);
            lineBreaksToSpaces(message);
            result = log_report(toNarrow(file).c_str(), toNarrow(function).c_str(), line, level,
                                code, "%s", toNarrow(message.c_str()).c_str());
        } catch (const std::bad_alloc&) {
            result = 0;
        }
    }
    log_flush();
    return result == 1;
}

CTQLUMOLogMgrWrapper* processLogMgrWrapper() {
    static CTQLUMOLogMgrWrapper* instance = new CTQLUMOLogMgrWrapper();
    return instance;
}
