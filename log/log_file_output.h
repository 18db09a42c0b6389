// The bytes of a log file on their way to disk: lines gathered in one large
// buffer with their line feeds stored as CR LF, handed to the file in whole
// buffers.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    // stream of the C runtime would write; a text that does not fit what is
    // left of the buffer writes the buffer out first, so a buffer holds whole
    // texts. mark: the caller's number for the text (the last one buffered is
    // kept with it, see committedMark).
    void append(std::string_view text, uint64_t mark = 0) noexcept;
    // Hands what is buffered to the file (no flush of the system's cache,
    // like fflush).
    void flush() noexcept;

    // For the thread that takes over when the thread that wrote here was
    // ended by the system at any instruction: writes out what the buffer
    // held at its last whole text, again at the same place in the file
    // should a write of it have been under way, so that nothing is written
    // twice or cut; gives the mark of that last text (0 when none came).
    uint64_t takeOver() noexcept;
    // The mark of the last text buffered.
    uint64_t committedMark() const noexcept { return committed().mark; }
    // The next text's mark starts from here (a new file after a rotation).
    void continueMarks(uint64_t mark) noexcept;

  private:
    // What the file and the buffer hold, published whole after each text
    // and each write: two slots, of which the one named by current_ is
    // complete, so a writer ended between two stores never leaves a torn one.
    struct Committed {
        uint64_t fileOffset = 0; // where the buffer's first byte goes
        size_t used = 0;         // bytes of whole texts in the buffer
        uint64_t mark = 0;
    };
    Committed committed() const noexcept {
        return slots_[current_.load(std::memory_order_acquire)];
    }
    void publish(const Committed& state) noexcept;
    // Writes at the offset given (so a repeated write lands on the same
    // bytes); the offset reached.
    uint64_t writeAt(uint64_t offset, const char* data, size_t size) noexcept;

    tq::UniqueFile file_;
    std::unique_ptr<char[]> buffer_;
    Committed slots_[2];
    std::atomic<unsigned> current_{0};
};

} // namespace tqlog
