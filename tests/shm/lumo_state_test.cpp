#include "area_fixture.h"

#include <memory>

#include "shm/attachment_state.h"
#include "support/child_process.h"

using namespace tqtest;

using LumoStateTest = WritableAreaTest;

struct StateCall {
    uint32_t state, reason;
    uint32_t record64, record65; // afterwards
};

TEST_F(LumoStateTest, StateTable) {
    struct Sequence {
        const char* what;
        std::vector<StateCall> calls;
    } sequences[] = {
        {"running state leaves the reason", {{3, 0x20000016, 3, 0}}},
        {"stop with a reason keeps it",
         {{0, 0x20000016, 0, 0x20000016}, {1, 0, 0, 0x20000016}, {0, 7, 0, 0x20000016}}},
        {"stop without a reason may start again", {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 5, 0, 5}}},
    };
    for (const Sequence& sequence : sequences) {
        uint32_t zero[2] = {0, 0};
        // Both records start at zero because a stored reason outlives its sequence: the second one
        // leaves 0x20000016 in record 65, which would keep the third from going to state 1.
        ASSERT_EQ(write_data_to_softlumoip_info_area(64, zero, 4, 50), 4u);
        ASSERT_EQ(write_data_to_softlumoip_info_area(65, zero, 4, 50), 4u);
        for (const StateCall& call : sequence.calls) {
            // A call that changes nothing still returns 1: after {0, 0x20000016}, the call {1, 0}
            // succeeds yet record 64 stays 0.
            EXPECT_EQ(set_lumo_state_softlumoip_info_area(call.state, call.reason, 50), 1)
                << sequence.what;
            EXPECT_EQ(readRecord32(64), call.record64) << sequence.what;
            EXPECT_EQ(readRecord32(65), call.record65) << sequence.what;
        }
    }
}

TEST_F(LumoStateTest, ArgumentsAndCorruption) {
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(1, 0, 5001), 0);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    // Record 65 framed with another number: nothing written, locks released.
    g_shm.shm_base.get()[recordOffset(65) + 2] = 66;
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(1, 0, 50), 0);
    EXPECT_EQ(GetLastError(), expected::kCorrupted);
    EXPECT_EQ(readRecord32(64), 0u);
    EXPECT_EQ(shm_lock_file(expected::kLockOne, 64, 0), 1);
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 64), 1);
    EXPECT_EQ(shm_lock_file(expected::kLockOne, 65, 0), 1);
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 65), 1);
}

TEST_F(LumoStateTest, ReasonRecordHeldElsewhereReleasesTheStateRecord) {
    PeerLock peer(expected::kLockOne, 65);
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(2, 0, 30), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(shm_lock_file(expected::kLockOne, 64, 0), 1) << "record 64 was left locked";
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 64), 1);
    peer.release();
    EXPECT_EQ(readRecord32(64), 0u);
}

TEST_F(AreaTest, ReadOnlyCallerIsRefusedWithoutTakingALock) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    ASSERT_EQ(shm_lock_file(expected::kLockOne, 64, 0),
              1); // would make any lock attempt fail with 33
    // Record 64 is already locked and the wait is 0, so kNoPermission instead of
    // ERROR_LOCK_VIOLATION shows that access is checked before locking.
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(1, 0, 0), 0);
    EXPECT_EQ(GetLastError(), expected::kNoPermission);
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 64), 1);
}
