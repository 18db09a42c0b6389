#include "area_fixture.h"

#include <memory>
#include <thread>

#include "support/child_process.h"

using namespace tqtest;

class RecordLockTest : public AreaTest {
  protected:
    void SetUp() override {
        writeDefaultArea();
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    }
};

TEST_F(RecordLockTest, ArgumentsAreCheckedInOrder) {
    struct Case {
        uint8_t kind, record;
        uint32_t locktime;
        DWORD error;
    } cases[] = {
        {expected::kLockOne, 128, 50, expected::kInvalidArgument},
        {expected::kLockOne, 255, 50, expected::kInvalidArgument},
        {expected::kLockOne, 0, 5001, expected::kInvalidArgument},
        {2, 0, 50, expected::kInvalidArgument}, // kind checked after number and time
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shm_lock_file(c.kind, c.record, c.locktime), 0);
        EXPECT_EQ(GetLastError(), c.error)
            << int(c.kind) << " " << int(c.record) << " " << c.locktime;
    }
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 128), 0);
    EXPECT_EQ(shm_unlock_file(2, 0), 0);
}

TEST_F(RecordLockTest, FreeRecordLocksAtFirstAttemptAndLocksDoNotNest) {
    for (uint32_t locktime : {0u, 5000u}) {
        ASSERT_EQ(shm_lock_file(expected::kLockOne, 69, locktime), 1);
        // Same handle, same range: refused, no nesting.
        EXPECT_EQ(shm_lock_file(expected::kLockOne, 69, 0), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_EQ(shm_lock_file(expected::kLockAll, 0, 0), 0);  // all records overlap record 69
        EXPECT_EQ(shm_lock_file(expected::kLockOne, 70, 0), 1); // the neighbour is free
        EXPECT_EQ(shm_unlock_file(expected::kLockOne, 70), 1);
        EXPECT_EQ(shm_unlock_file(expected::kLockOne, 69), 1);
    }
}

TEST_F(RecordLockTest, LockingBeforeAttachFailsWithFileNotOpened) {
    ASSERT_EQ(detach_softlumoip_info_area(), 1);
    EXPECT_EQ(shm_lock_file(expected::kLockOne, 0, 0), 0);
    EXPECT_EQ(GetLastError(), expected::kFileNotOpened);
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 0), 0);
    EXPECT_EQ(GetLastError(), expected::kFileNotOpened);
}

// A lock held by another process: the time-out and the neighbours. The peer
// attaches through the private mapping this process made first, which a second
// reader can only open, not create.
class HeldLockTest : public RecordLockTest {
  protected:
    void holdInPeer(uint8_t kind, uint8_t record) {
        peer_ = std::make_unique<ChildProcess>(siblingProgram(L"shm_peer.exe"),
                                               L"hold-lock " + std::to_wstring(kind) + L" " +
                                                   std::to_wstring(record) + L" " + ready_.name() +
                                                   L" " + release_.name());
        ASSERT_TRUE(peer_->waitFor(ready_)) << "peer did not take the lock";
    }
    void releasePeer() {
        release_.set();
        EXPECT_EQ(peer_->wait(), 0);
    }
    void TearDown() override {
        release_.set();
        peer_.reset();
        RecordLockTest::TearDown();
    }

    NamedEvent ready_{uniqueObjectName(L"ready")};
    NamedEvent release_{uniqueObjectName(L"release")};
    std::unique_ptr<ChildProcess> peer_;
};

TEST_F(HeldLockTest, RecordHeldElsewhereTimesOutWhileNeighboursStayReadable) {
    holdInPeer(expected::kLockOne, 64);
    for (uint32_t locktime : {0u, 20u}) {
        EXPECT_EQ(shm_lock_file(expected::kLockOne, 64, locktime), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    }
    uint32_t value = 0;
    EXPECT_EQ(read_data_from_softlumoip_info_area(64, &value, 4, 50), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(readRecord32(63), 0u);
    EXPECT_EQ(readRecord32(65), 0u);
    EXPECT_EQ(shm_lock_file(expected::kLockAll, 0, 10), 0);
    releasePeer();
    EXPECT_EQ(readRecord32(64), 0u);
}

TEST_F(HeldLockTest, AllRecordsHeldElsewhereBlocksEveryRecord) {
    holdInPeer(expected::kLockAll, 0);
    for (uint8_t record : {0, 69, 127}) {
        EXPECT_EQ(shm_lock_file(expected::kLockOne, record, 5), 0) << int(record);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    }
    releasePeer();
    EXPECT_EQ(shm_lock_file(expected::kLockAll, 0, 0), 1);
    EXPECT_EQ(shm_unlock_file(expected::kLockAll, 0), 1);
}

TEST_F(HeldLockTest, RetryingGetsTheLockOnceTheHolderLetsGo) {
    holdInPeer(expected::kLockOne, 5);
    // The holder lets go while this thread retries with a time-out far longer than the hold.
    std::thread releaser([this] {
        Sleep(200);
        release_.set();
    });
    EXPECT_EQ(shm_lock_file(expected::kLockOne, 5, 5000), 1);
    releaser.join();
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 5), 1);
    EXPECT_EQ(peer_->wait(), 0);
}
