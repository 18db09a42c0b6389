#include "log/log_queue.h"

#include <algorithm>
#include <new>

#include "util/win_handles.h"

namespace {

constexpr size_t kFirstCapacity = 1024;
constexpr int kLockSpins = 200;

// The exclusive lock, held for a few stores by whoever has it: a short spin
// finds it free far more cheaply than the kernel wait that a contended
// acquisition goes to at once.
class SpinningExclusiveGuard {
  public:
    explicit SpinningExclusiveGuard(SRWLOCK& lock) : lock_(lock) {
        for (int i = 0; i < kLockSpins; ++i) {
            // Tried only when it looks free: a failed try is a write to the
            // lock's line, which the holder needs back to release it.
            if (!lockLooksHeld() && TryAcquireSRWLockExclusive(&lock_))
                return;
            YieldProcessor();
        }
        AcquireSRWLockExclusive(&lock_);
    }
    ~SpinningExclusiveGuard() { ReleaseSRWLockExclusive(&lock_); }
    SpinningExclusiveGuard(const SpinningExclusiveGuard&) = delete;
    SpinningExclusiveGuard& operator=(const SpinningExclusiveGuard&) = delete;

  private:
    bool lockLooksHeld() const { return __atomic_load_n(&lock_.Ptr, __ATOMIC_RELAXED) != nullptr; }

    SRWLOCK& lock_;
};

} // namespace

TQLUMOLogQueue::PushResult TQLUMOLogQueue::push(TQLUMOLogRecordPtr record, size_t limit) noexcept {
    SpinningExclusiveGuard guard(lock_);
    ++offered_;
    if (count_ >= limit)
        return PushResult::Full; // the record is destroyed once the lock is left
    if (count_ == capacity_ && !grow())
        return PushResult::NoMemory;
    slots_[(head_ + count_) & (capacity_ - 1)] = record.release();
    ++count_;
    return PushResult::Queued;
}

// Doubles the ring, the front record moving to slot 0. Rare: once the ring
// has reached the backlog a run needs, it stays that size.
bool TQLUMOLogQueue::grow() noexcept {
    size_t capacity = capacity_ ? capacity_ * 2 : kFirstCapacity;
    if (capacity < capacity_)
        return false;
    std::unique_ptr<TQLUMOLogRecord*[]> slots(new (std::nothrow) TQLUMOLogRecord*[capacity]);
    if (!slots)
        return false;
    for (size_t i = 0; i < count_; ++i)
        slots[i] = slots_[(head_ + i) & (capacity_ - 1)];
    slots_ = std::move(slots);
    capacity_ = capacity;
    head_ = 0;
    return true;
}

size_t TQLUMOLogQueue::count() const noexcept {
    tq::SrwSharedGuard guard(lock_);
    return count_;
}

TQLUMOLogQueue::Totals TQLUMOLogQueue::totals() const noexcept {
    tq::SrwSharedGuard guard(lock_);
    return {count_, offered_};
}

size_t TQLUMOLogQueue::peekFront(TQLUMOLogRecord** out, size_t max) const noexcept {
    tq::SrwSharedGuard guard(lock_);
    size_t n = std::min(max, count_);
    for (size_t i = 0; i < n; ++i)
        out[i] = slots_[(head_ + i) & (capacity_ - 1)];
    return n;
}

void TQLUMOLogQueue::takeFront(size_t n) noexcept {
    SpinningExclusiveGuard guard(lock_);
    n = std::min(n, count_);
    head_ = (head_ + n) & (capacity_ - 1);
    count_ -= n;
    removed_ += n;
}

uint64_t TQLUMOLogQueue::frontNumber() const noexcept {
    tq::SrwSharedGuard guard(lock_);
    return removed_ + 1;
}

bool TQLUMOLogQueue::lockFreeBefore(ULONGLONG deadline) const noexcept {
    for (;;) {
        if (TryAcquireSRWLockExclusive(&lock_)) {
            ReleaseSRWLockExclusive(&lock_);
            return true;
        }
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
}

void TQLUMOLogQueue::clear() noexcept {
    std::unique_ptr<TQLUMOLogRecord*[]> slots;
    size_t head, count, capacity;
    {
        tq::SrwExclusiveGuard guard(lock_);
        slots = std::move(slots_);
        head = head_;
        count = count_;
        capacity = capacity_;
        removed_ += count_;
        capacity_ = head_ = count_ = 0;
    }
    for (size_t i = 0; i < count; ++i)
        TQLUMOLogRecordDeleter()(slots[(head + i) & (capacity - 1)]);
}
