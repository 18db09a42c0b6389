#include "tools/common/text_output.h"

#include <windows.h>

#include <cstdio>

namespace tqzepctl {
namespace {

constexpr size_t kConsoleBufferSize = size_t{64} * 1024; // more than a screen of any size in use

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != FALSE;
}

} // namespace

// A stream whose buffer cannot be set stays as it was, which still works.
void buffer_console_streams() {
    if (is_console(STD_OUTPUT_HANDLE))
        (void)std::setvbuf(stdout, nullptr, _IOFBF, kConsoleBufferSize);
    if (is_console(STD_ERROR_HANDLE))
        (void)std::setvbuf(stderr, nullptr, _IOFBF, kConsoleBufferSize);
}

void print_error_line(const std::string& line) {
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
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
