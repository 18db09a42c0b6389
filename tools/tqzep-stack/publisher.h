// What the simulator publishes: records 1, 2, 4 and 69 and the function
// state, changing with each tick. A reader may hold any record's lock as long
// as it likes; an update that meets one is retried at the next tick, counted
// and reported when first met and then at most once a minute. Only a fault
// of the simulator's own ends it.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr uint32_t kLockTime = 50; // ms an update waits for a record's lock
constexpr uint32_t kRunningState = 1;

class LockMisses {
  public:
    void miss(uint8_t record);

  private:
    static constexpr ULONGLONG kReportEveryMs = 60000;
    unsigned long long count_ = 0;
    ULONGLONG lastReport_ = 0;
    bool reported_ = false;
};

class Publisher {
  public:
    // One update of every record; false with the last error on a fault of
    // its own. A state change that met a lock stays due until it lands.
    bool publish(uint64_t tick);

  private:
    bool locked(uint8_t record); // the last error is a lock held by another
    LockMisses misses_;
    uint32_t state_ = kRunningState;
    bool stateDue_ = false;
};

// How long the simulator keeps trying to record its stopped state while a
// reader holds the lock of the state records (64, 65) or of all records.
constexpr DWORD kStopRecordMs = 5000;

// Records the stopped state with reason, tried again past a reader's lock
// for up to kStopRecordMs. 0 when it is recorded, else the error of the last
// try (ERROR_LOCK_VIOLATION: a reader held the lock throughout).
DWORD recordStop(uint32_t reason);
