#include "publisher.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"
#include "stack_messages.h"
#include "tool_text.h"

namespace {

// Records this simulator keeps changing, and how each value follows the tick.
struct Publication {
    // The size may not exceed the 128 bytes of the buffer in publish that the fill function writes
    // to.
    uint8_t record;
    size_t size;
    void (*fill)(uint64_t tick, uint8_t* payload);
};

void fillCounter64(uint64_t tick, uint8_t* p) {
    uint64_t value = tick * 1000003ULL;
    std::memcpy(p, &value, sizeof value);
}
void fillUptime64(uint64_t, uint8_t* p) {
    uint64_t value = GetTickCount64();
    std::memcpy(p, &value, sizeof value);
}
void fillCounter32(uint64_t tick, uint8_t* p) {
    uint32_t value = static_cast<uint32_t>(tick);
    std::memcpy(p, &value, sizeof value);
}
// The bytes wrap at 256: at tick 250, byte 5 is 255 and byte 6 is 0.
void fillBlock(uint64_t tick, uint8_t* p) {
    for (size_t i = 0; i < 128; ++i)
        p[i] = static_cast<uint8_t>(tick + i);
}

const Publication kPublications[] = {
    {1, 8, fillCounter64},
    {2, 8, fillUptime64},
    {4, 4, fillCounter32},
    {69, 128, fillBlock},
};

constexpr unsigned kTicksPerStateChange = 8;

} // namespace

void LockMisses::miss(uint8_t record) {
    ++count_;
    const ULONGLONG now = GetTickCount64();
    if (reported_ && now - lastReport_ < kReportEveryMs)
        return;
    reported_ = true;
    lastReport_ = now;
    printStackError(L"record " + std::to_wstring(unsigned{record}) +
                    L" is locked by another process; the update is retried at the next tick (" +
                    std::to_wstring(static_cast<unsigned long long>(count_)) + L" missed so far)");
}

bool Publisher::publish(uint64_t tick) {
    uint8_t payload[128];
    for (const Publication& p : kPublications) {
        p.fill(tick, payload);
        if (write_data_to_softlumoip_info_area(p.record, payload, p.size, kLockTime) != p.size &&
            !locked(p.record))
            return false;
    }
    // Tick 1 sets a state at once; then the state cycles: 1 at tick 1, 2 at tick 8, 3 at tick 16,
    // 1 again at tick 24.
    if (tick % kTicksPerStateChange == 0 || tick == 1) {
        stateDue_ = true;
        state_ = kRunningState + static_cast<uint32_t>(tick / kTicksPerStateChange % 3);
    }
    if (stateDue_) {
        if (set_lumo_state_softlumoip_info_area(state_, 0, kLockTime))
            stateDue_ = false;
        else if (!locked(shm_layout::kStateRecord))
            return false;
    }
    return true;
}

// Must directly follow the failed write, since another call in between could replace the last
// error.
bool Publisher::locked(uint8_t record) {
    if (GetLastError() != ERROR_LOCK_VIOLATION)
        return false;
    misses_.miss(record);
    return true;
}

DWORD recordStop(uint32_t reason) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // Each try waits up to kLockTime for each of the two locks.
        if (set_lumo_state_softlumoip_info_area(0, reason, kLockTime))
            return 0;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION || GetTickCount64() - start >= kStopRecordMs)
            return error;
    }
}
