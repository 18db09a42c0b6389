// The bounded first-in-first-out queue between reporting threads and the
// writer, with its own reader/writer lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>

#include "log/log_record.h"

class TQLUMOLogQueue {
  public:
    enum class PushResult { Queued, Full, NoMemory };

    TQLUMOLogQueue() = default;
    TQLUMOLogQueue(const TQLUMOLogQueue&) = delete;
    TQLUMOLogQueue& operator=(const TQLUMOLogQueue&) = delete;

    // Queues the record while fewer than limit wait; otherwise the record is
    // destroyed.
    PushResult push(TQLUMOLogRecordPtr record, size_t limit) noexcept;
    size_t count() const noexcept;
    // The front record, removed from the queue; null when the queue is empty.
    TQLUMOLogRecordPtr takeFront() noexcept;
    // Destroys every record.
    void clear() noexcept;

  private:
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::deque<TQLUMOLogRecordPtr> records_;
};
