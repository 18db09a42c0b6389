// The one way the tools write their text: on a console as wide text
// (WriteConsoleW, so every character shows whatever the console's code
// page), in a pipe or file as UTF-8; standard output held until it is
// flushed, so that each write carries whole lines or a whole frame; errors
// on standard error, one write each, after the output they follow.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tool_console {

// How a narrow text is encoded.
enum class Narrow {
    kCodePage, // the program's ANSI code page (its command line, the library's texts)
    kUtf8,     // JSON
};

// Text for standard output, held until flush(). Each "\n" is written as
// "\r\n", as the C runtime's text streams wrote it.
void out(std::wstring_view text);
void out(const std::string& text, Narrow encoding);
// ASCII text whose line ends stay as they are (the metrics exposition ends
// lines with LF alone).
void out_exact(const std::string& text);

// Writes what standard output holds in one write; false when the output is
// closed (a pipe whose reader went away) or cannot be written.
bool flush();

// Text for standard error ("\n" written as "\r\n"), in one write, after
// what standard output holds so far.
void err(std::wstring_view text);
void err(const std::string& text, Narrow encoding);

// Whether standard output is a console (then `output()` draws on it).
bool output_is_console();
// Whether standard output is a pipe whose reader went away. On Windows a
// write of no bytes to such a pipe fails (ERROR_NO_DATA) without writing
// anything; under Wine a pipe the shell made tells it only at a real write.
bool output_pipe_reader_gone();
bool output_is_pipe();
// Standard output's handle, for a view that owns its console's window.
HANDLE output();

// A view's cells written over the console's window in one call.
void draw_cells(const CHAR_INFO* cells, COORD size, SMALL_RECT& target);
// `count` cells from `origin` blanked to spaces of `attributes`.
void blank_cells(COORD origin, DWORD count, WORD attributes);

} // namespace tool_console
