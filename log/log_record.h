// One queued report: owned by the queue, then by the writer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class TQLUMOLogRecord;

struct TQLUMOLogRecordDeleter {
    void operator()(TQLUMOLogRecord* record) const noexcept;
};
using TQLUMOLogRecordPtr = std::unique_ptr<TQLUMOLogRecord, TQLUMOLogRecordDeleter>;

// The record and its texts live in one block, so a report costs one
// allocation and the writer one release.
class TQLUMOLogRecord {
  public:
    struct Fields {
        SYSTEMTIME time;             // local time at hand-over
        std::string_view loggerName; // the logger's name at hand-over
        std::string_view file;       // source file name without directory
        std::string_view function;
        int line;
        int level; // 0 to 65535
        uint64_t code;
        std::string_view message;
    };

    // Null when memory runs out.
    static TQLUMOLogRecordPtr create(const Fields& fields) noexcept;
    // Destroys count records at once: what the writer has written.
    static void releaseAll(TQLUMOLogRecord* const* records, size_t count) noexcept;
    // Lets the pool keep blocks for at least this many records at once.
    static void reservePool(size_t records) noexcept;

    const SYSTEMTIME& time() const noexcept { return time_; }
    std::string_view loggerName() const noexcept { return text(0); }
    std::string_view file() const noexcept { return text(1); }
    std::string_view function() const noexcept { return text(2); }
    int line() const noexcept { return line_; }
    int level() const noexcept { return level_; }
    uint64_t code() const noexcept { return code_; }
    std::string_view message() const noexcept { return text(3); }

    TQLUMOLogRecord(const TQLUMOLogRecord&) = delete;
    TQLUMOLogRecord& operator=(const TQLUMOLogRecord&) = delete;

  private:
    static constexpr int kTextCount = 4;

    TQLUMOLogRecord(const Fields& fields, bool pooled) noexcept;
    ~TQLUMOLogRecord() = default;
    friend struct TQLUMOLogRecordDeleter;

    std::string_view text(int index) const noexcept {
        return std::string_view(chars() + offsets_[index], lengths_[index]);
    }
    const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }

    SYSTEMTIME time_;
    int line_;
    int level_;
    uint64_t code_;
    uint32_t offsets_[kTextCount];
    uint32_t lengths_[kTextCount];
    bool pooled_; // its block returns to the free list of small records
    // The texts follow the object, each with a terminating zero.
};
