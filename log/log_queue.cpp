#include "log/log_queue.h"

#include <new>

#include "util/win_handles.h"

TQLUMOLogQueue::PushResult TQLUMOLogQueue::push(TQLUMOLogRecordPtr record, size_t limit) noexcept {
    tq::SrwExclusiveGuard guard(lock_);
    if (records_.size() >= limit)
        return PushResult::Full;
    try {
        records_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return PushResult::NoMemory;
    }
    return PushResult::Queued;
}

size_t TQLUMOLogQueue::count() const noexcept {
    tq::SrwSharedGuard guard(lock_);
    return records_.size();
}

TQLUMOLogRecordPtr TQLUMOLogQueue::takeFront() noexcept {
    tq::SrwExclusiveGuard guard(lock_);
    if (records_.empty())
        return nullptr;
    TQLUMOLogRecordPtr front = std::move(records_.front());
    records_.pop_front();
    return front;
}

void TQLUMOLogQueue::clear() noexcept {
    tq::SrwExclusiveGuard guard(lock_);
    records_.clear();
}
