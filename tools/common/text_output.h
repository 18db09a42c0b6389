// How tqzepctl's text reaches a person: whole lines to a console, errors
// after the output they follow, and text from files made harmless.
#pragma once

#include <string>

namespace tqzepctl {

// A console takes each write as a call of its own (under Wine one a
// character for an unbuffered stream): standard output and standard error
// that are consoles are buffered, and flushed at each message, refresh and
// at the end, so output reaches the console a line or a screen at a time.
// Called once, before anything is printed.
void buffer_console_streams();

// One line on standard error, after what standard output holds so far.
void print_error_line(const std::string& line);

// Text from a file (the revision, the configuration's values) with every
// control character written as \xNN, so that escape sequences planted in
// the file cannot reach the operator's terminal.
std::string printable(const std::string& text);

} // namespace tqzepctl
