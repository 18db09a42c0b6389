// Seeing what the installer log writes or shows, for the tests of access/.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "access/inst_logger.h"

namespace tqtest {

struct ShownBox {
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// Replaces the installer log's message box while it lives and records every
// box that would have been shown.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<ShownBox>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

  private:
    static int WINAPI record(HWND, LPCWSTR text, LPCWSTR caption, UINT type);
    static MessageBoxRecorder* active_;
    std::vector<ShownBox> shown_;
    CInstLogger::MessageBoxFunction previous_;
};

// One own-mode line taken apart.
struct LoggedEntry {
    std::wstring stamp; // "2024.05.06 07:08:09.010 UTC=+9:00"
    std::wstring tag;   // "[ERROR]"
    std::wstring file;
    unsigned line = 0;
    std::wstring function;
    std::wstring message;
};

// Own-mode lines of a file: UTF-8 (an optional byte-order mark is skipped),
// each ended by CR LF; an unterminated last piece is returned as a line too.
std::wstring readUtf8Text(const std::wstring& path);
std::vector<std::wstring> ownModeLines(const std::wstring& path);
bool parseOwnModeLine(const std::wstring& line, LoggedEntry& entry);

// Opens the process-wide installer log on a file in folder, writing every
// level, while it lives; afterwards the file is closed and the threshold back
// at ERROR. Nothing else of the instance changes.
class InstLogCapture {
  public:
    explicit InstLogCapture(const std::wstring& folder);
    ~InstLogCapture();
    InstLogCapture(const InstLogCapture&) = delete;
    InstLogCapture& operator=(const InstLogCapture&) = delete;

    const std::wstring& path() const { return path_; }
    std::vector<LoggedEntry> entries() const; // the start banner left out
    std::vector<std::wstring> messages() const;
    // Messages at level ERROR and WARN only.
    std::vector<std::wstring> problems() const;

  private:
    std::wstring path_;
};

// Joins messages one per line, for readable failure output.
std::string describe(const std::vector<std::wstring>& messages);

// What the utilities' entries say about a system error code, built here from
// the system's own text: "[0x<code in lower-case hex>] : " and the text, its
// line end turned into blanks.
std::wstring errorText(DWORD code);

} // namespace tqtest
