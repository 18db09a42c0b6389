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
    LARGE_INTEGER zero{}, end{};
    SetFilePointerEx(file_.get(), zero, &end, FILE_END);
    publish({static_cast<uint64_t>(end.QuadPart), 0, 0});
    // An empty write at once: under Wine the first write through a handle
    // asks the server for the file's descriptor, and a thread ended by the
    // process's end in the middle of such a request leaves the answer to the
    // next asker. Asked here, the descriptor is at hand for the thread that
    // writes out at the process's end.
    DWORD written = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(end.QuadPart);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(end.QuadPart) >> 32);
    WriteFile(file_.get(), buffer_.get(), 0, &written, &at);
}

LogFileOutput::~LogFileOutput() {
    flush();
}

LogFileOutput::LogFileOutput(LogFileOutput&& other) noexcept
    : file_(std::move(other.file_)), buffer_(std::move(other.buffer_)) {
    publish(other.committed());
    other.publish({});
}

LogFileOutput& LogFileOutput::operator=(LogFileOutput&& other) noexcept {
    if (this != &other) {
        flush();
        file_ = std::move(other.file_);
        buffer_ = std::move(other.buffer_);
        publish(other.committed());
        other.publish({});
    }
    return *this;
}

void LogFileOutput::publish(const Committed& state) noexcept {
    const unsigned next = current_.load(std::memory_order_relaxed) ^ 1u;
    slots_[next] = state;
    current_.store(next, std::memory_order_release);
}

void LogFileOutput::continueMarks(uint64_t mark) noexcept {
    Committed state = committed();
    state.mark = mark;
    publish(state);
}

void LogFileOutput::append(std::string_view text, uint64_t mark) noexcept {
    if (!file_)
        return;
    size_t feeds = 0;
    for (char c : text)
        feeds += c == '\n';
    const size_t bytes = text.size() + feeds;
    if (committed().used + bytes > kBufferSize)
        flush();
    Committed state = committed();
    if (bytes > kBufferSize) {
        // Larger than any log line: written out in buffer-sized runs.
        for (size_t from = 0; from < text.size();) {
            size_t used = 0;
            while (from < text.size() && used + 2 <= kBufferSize) {
                if (text[from] == '\n')
                    buffer_[used++] = '\r';
                buffer_[used++] = text[from++];
            }
            state.fileOffset = writeAt(state.fileOffset, buffer_.get(), used);
        }
        state.mark = mark;
        publish(state);
        return;
    }
    // Copied beyond the published end: until the publication the text is
    // not there for anyone who takes over.
    char* out = buffer_.get() + state.used;
    for (char c : text) {
        if (c == '\n')
            *out++ = '\r';
        *out++ = c;
    }
    state.used += bytes;
    state.mark = mark;
    publish(state);
}

void LogFileOutput::flush() noexcept {
    if (!file_)
        return;
    Committed state = committed();
    if (state.used == 0)
        return;
    state.fileOffset = writeAt(state.fileOffset, buffer_.get(), state.used);
    state.used = 0;
    publish(state);
}

uint64_t LogFileOutput::takeOver() noexcept {
    const Committed state = committed();
    flush(); // the same bytes at the same offset, if the ended write had begun
    return state.mark;
}

// A failed write loses what it was given, as a stream's would: the log goes
// on with the next lines rather than keep the writer on one it cannot store.
uint64_t LogFileOutput::writeAt(uint64_t offset, const char* data, size_t size) noexcept {
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, &at) || written == 0)
            break;
        data += written;
        size -= written;
        offset += written;
    }
    return offset;
}

} // namespace tqlog
