// The bounded first-in-first-out queue between reporting threads and the
// writer, with its own reader/writer lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "log/log_record.h"

class TQLUMOLogQueue {
  public:
    enum class PushResult { Queued, Full, NoMemory };

    TQLUMOLogQueue() = default;
    ~TQLUMOLogQueue() { clear(); }
    TQLUMOLogQueue(const TQLUMOLogQueue&) = delete;
    TQLUMOLogQueue& operator=(const TQLUMOLogQueue&) = delete;

    // Queues the record while fewer than limit wait; otherwise the record is
    // destroyed.
    PushResult push(TQLUMOLogRecordPtr record, size_t limit) noexcept;
    size_t count() const noexcept;
    struct Totals {
        size_t count;
        uint64_t offered; // records offered to push since the queue was made, refused ones too
    };
    Totals totals() const noexcept;

    // The writer's side; it is the only taker. peekFront copies up to max
    // records from the front into out, leaving them queued (and counted
    // against the limit) while they are written; takeFront then removes the
    // first n of them, which become the caller's to release.
    size_t peekFront(TQLUMOLogRecord** out, size_t max) const noexcept;
    void takeFront(size_t n) noexcept;
    // The number of the front record: records are numbered from 1 in the
    // order they were queued, for as long as the queue lives.
    uint64_t frontNumber() const noexcept;

    // Whether the lock can be had before the tick count reaches deadline;
    // only tried, since a thread the system ended may hold it for good.
    // Leaves it free.
    bool lockFreeBefore(ULONGLONG deadline) const noexcept;

    // Destroys every record.
    void clear() noexcept;

  private:
    bool grow() noexcept;

    // Producers and the writer meet only here: the lock and the ring.
    alignas(64) mutable SRWLOCK lock_ = SRWLOCK_INIT;
    // A ring whose capacity is a power of two, grown while the limit allows:
    // a push stores one pointer, the writer's removal moves one index.
    std::unique_ptr<TQLUMOLogRecord*[]> slots_;
    size_t capacity_ = 0;
    size_t head_ = 0; // index of the front record
    size_t count_ = 0;
    uint64_t offered_ = 0;
    uint64_t removed_ = 0; // taken or destroyed since the queue was made
};
