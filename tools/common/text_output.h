// How tqzepctl's text reaches a person: through the tools' console module
// (tools/common/tool_console.h), errors after the output they follow, and
// text from files made harmless.
#pragma once

#include <string>

namespace tqzepctl {

// Text in the program's code page for standard output; it is written at the
// next flush (tool_console::flush: each message, refresh and the end).
void print_text(const std::string& text);

// printf's formatting, into a string.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error, after what standard output holds so far.
void print_error_line(const std::string& line);

// Text from a file (the revision, the configuration's values) with every
// control character written as \xNN, so that escape sequences planted in
// the file cannot reach the operator's terminal.
std::string printable(const std::string& text);

} // namespace tqzepctl
