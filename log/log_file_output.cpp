#include "log/log_file_output.h"

#include <cstring>
#include <new>
#include <utility>

namespace tqlog {

LogFileOutput::LogFileOutput(tq::UniqueFile file) noexcept
    : file_(std::move(file)), buffer_(new (std::nothrow) char[kBufferSize]) {
    if (!buffer_) {
        file_.reset();
        return;
    }
    // No other writer shares the file, so its end stays where this one puts it.
    LARGE_INTEGER zero{};
    SetFilePointerEx(file_.get(), zero, nullptr, FILE_END);
}

LogFileOutput::~LogFileOutput() {
    flush();
}

LogFileOutput::LogFileOutput(LogFileOutput&& other) noexcept
    : file_(std::move(other.file_)), buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

LogFileOutput& LogFileOutput::operator=(LogFileOutput&& other) noexcept {
    if (this != &other) {
        flush();
        file_ = std::move(other.file_);
        buffer_ = std::move(other.buffer_);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

void LogFileOutput::append(std::string_view text) noexcept {
    if (!file_)
        return;
    const char* next = text.data();
    const char* const end = next + text.size();
    while (next != end) {
        // The run up to and including the next line feed, which takes one byte more.
        const void* feed = std::memchr(next, '\n', static_cast<size_t>(end - next));
        const char* runEnd = feed ? static_cast<const char*>(feed) : end;
        size_t run = static_cast<size_t>(runEnd - next);
        size_t room = kBufferSize - used_;
        if (run + (feed ? 2 : 0) > room) {
            // Fill what fits, write the buffer out, go on with the rest.
            size_t part = run < room ? run : room;
            std::memcpy(buffer_.get() + used_, next, part);
            used_ += part;
            next += part;
            flush();
            continue;
        }
        std::memcpy(buffer_.get() + used_, next, run);
        used_ += run;
        next = runEnd;
        if (feed) {
            buffer_[used_++] = '\r';
            buffer_[used_++] = '\n';
            ++next;
        }
    }
}

void LogFileOutput::flush() noexcept {
    if (used_ == 0 || !file_)
        return;
    writeOut(buffer_.get(), used_);
    used_ = 0;
}

// A failed write loses what it was given, as a stream's would: the log goes
// on with the next lines rather than keep the writer on one it cannot store.
void LogFileOutput::writeOut(const char* data, size_t size) noexcept {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) ||
            written == 0)
            return;
        data += written;
        size -= written;
    }
}

} // namespace tqlog
