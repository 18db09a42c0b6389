/*
 * Formats and escapes narrow text for tqzepctl and hands it to tool_console as code-page text.
 * What print_text passes on waits there for a flush, while print_error_line writes at once, after
 * what is waiting.
 */
#include "tools/common/text_output.h"

#include <cstdarg>
#include <cstdio>

#include "tools/common/tool_console.h"

namespace tqzepctl {

void print_text(const std::string& text) {
    tool_console::out(text, tool_console::Narrow::kCodePage);
}

std::string formatted(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof text)
        return std::string(text, static_cast<size_t>(length));
    // Longer than the buffer: formatted again into one of its size.
    std::string long_text(static_cast<size_t>(length) + 1, '\0');
    // The first vsnprintf used the list up, so it is started again. The extra character made room
    // for the terminator and is dropped afterwards.
    va_start(args, format);
    (void)std::vsnprintf(long_text.data(), long_text.size(), format, args);
    va_end(args);
    long_text.pop_back();
    return long_text;
}

void print_error_line(const std::string& line) {
    tool_console::err(line + "\n", tool_console::Narrow::kCodePage);
}

std::string printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 would be negative and get escaped like control
        // characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace tqzepctl
