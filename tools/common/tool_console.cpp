/*
 * Holds standard output as wide text in one process-wide buffer and writes it when flush is
 * called. The out functions only append to it, narrow text being made wide first; err flushes
 * before it writes, so an error follows the output that came before it. write_all picks the form
 * by the handle: wide characters for a console, UTF-8 bytes for everything else. The cell
 * functions draw at once and bypass the buffer, so text that must come before them has to be
 * flushed first.
 */
#include "tool_console.h"

namespace tool_console {
namespace {

struct Pending {
    std::wstring text; // standard output's, not written yet
    bool closed = false;
};

Pending& pending() {
    static Pending the_pending;
    return the_pending;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
}

std::wstring wide_in(UINT code_page, const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    // The first call gives the length and the second fills the string; a conversion that fails
    // gives 0 and so an empty text, not an error.
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::wstring wide(const std::string& text, Narrow encoding) {
    return wide_in(encoding == Narrow::kUtf8 ? CP_UTF8 : CP_ACP, text);
}

void append_with_crlf(std::wstring& to, std::wstring_view text) {
    for (wchar_t c : text) {
        if (c == L'\n')
            to += L'\r';
        to += c;
    }
}

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// One call for the whole text; more only when a call takes less than all.
bool write_all(HANDLE handle, const std::wstring& text) {
    if (text.empty())
        return true;
    if (is_console(handle)) {
        for (size_t done = 0; done < text.size();) {
            DWORD written = 0;
            // A call that succeeds but writes nothing counts as a failure, since the loop would
            // otherwise never end.
            if (!WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                               &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        return true;
    }
    const std::string bytes = utf8(text);
    for (size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

void out(std::wstring_view text) {
    append_with_crlf(pending().text, text);
}

void out(const std::string& text, Narrow encoding) {
    out(wide(text, encoding));
}

void out_exact(const std::string& text) {
    // Each char is widened by its value, which keeps ASCII as it is but decodes nothing else.
    pending().text.append(text.begin(), text.end());
}

bool flush() {
    Pending& state = pending();
    // closed is never reset: after one failed write, later text is dropped unwritten and each
    // flush returns false.
    if (!state.closed && !write_all(GetStdHandle(STD_OUTPUT_HANDLE), state.text))
        state.closed = true;
    state.text.clear();
    return !state.closed;
}

void err(std::wstring_view text) {
    flush();
    std::wstring line;
    append_with_crlf(line, text);
    (void)write_all(GetStdHandle(STD_ERROR_HANDLE), line);
}

void err(const std::string& text, Narrow encoding) {
    err(wide(text, encoding));
}

bool output_is_console() {
    return is_console(output());
}

bool output_is_pipe() {
    return GetFileType(output()) == FILE_TYPE_PIPE;
}

bool output_pipe_reader_gone() {
    DWORD written = 0;
    // The error code is read only once WriteFile has failed; other errors do not count as a reader
    // gone.
    return !WriteFile(output(), "", 0, &written, nullptr) &&
           (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE);
}

HANDLE output() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

void draw_cells(const CHAR_INFO* cells, COORD size, SMALL_RECT& target) {
    // target is also a result: the call leaves in it the rectangle it really drew.
    WriteConsoleOutputW(output(), cells, size, COORD{0, 0}, &target);
}

void blank_cells(COORD origin, DWORD count, WORD attributes) {
    DWORD written = 0;
    FillConsoleOutputCharacterW(output(), L' ', count, origin, &written);
    FillConsoleOutputAttribute(output(), attributes, count, origin, &written);
}

} // namespace tool_console
