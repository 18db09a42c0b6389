// The bytes of a log file on their way to disk: lines gathered in one large
// buffer with their line feeds stored as CR LF, handed to the file in whole
// buffers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "util/win_handles.h"

namespace tqlog {

class LogFileOutput {
  public:
    static constexpr size_t kBufferSize = size_t{64} * 1024;

    LogFileOutput() noexcept = default;
    // Takes the file, opened for writing and shared with no other writer, and
    // appends at its end. Empty, with the file closed, when memory runs out.
    explicit LogFileOutput(tq::UniqueFile file) noexcept;
    ~LogFileOutput(); // writes out what is buffered, closes the file
    LogFileOutput(LogFileOutput&& other) noexcept;
    LogFileOutput& operator=(LogFileOutput&& other) noexcept;
    LogFileOutput(const LogFileOutput&) = delete;
    LogFileOutput& operator=(const LogFileOutput&) = delete;

    explicit operator bool() const noexcept { return static_cast<bool>(file_); }

    // Buffers text with every "\n" stored as "\r\n", the bytes a text-mode
    // stream of the C runtime would write; a full buffer goes to the file.
    void append(std::string_view text) noexcept;
    // Hands what is buffered to the file (no flush of the system's cache,
    // like fflush).
    void flush() noexcept;

  private:
    void writeOut(const char* data, size_t size) noexcept;

    tq::UniqueFile file_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

} // namespace tqlog
