#include "area_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "shm/record_lock_seam.h"
#include "support/child_process.h"
#include "support/log_files.h"

using namespace tqtest;

class RecordLockTest : public AreaTest {
  protected:
    void SetUp() override {
        writeDefaultArea();
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    }
};

// Each row fails one check only if the checks come in their order: record
// number, lock time, backing file, lock kind; the row's line shows which.
TEST_F(AreaTest, ArgumentsAreCheckedInOrder) {
    writeDefaultArea();
    const struct {
        bool attached;
        bool unlock;
        uint8_t kind, record;
        uint32_t locktime;
        DWORD error;
        const char* line;
    } rows[] = {
        {false, false, 2, 0, 5001, 0x20000016,
         "shm_lock_file, errorCode=0x1100fe6120000016, Invalid argument. locktime = 5001 msec"},
        {false, false, 1, 0, 0, 0x2000011D,
         "shm_lock_file, errorCode=0x1100fe612000011d, Mapping file has not been opened yet"},
        {false, false, 2, 0, 50, 0x2000011D,
         "shm_lock_file, errorCode=0x1100fe612000011d, Mapping file has not been opened yet"},
        {false, true, 1, 0, 0, 0x2000011D,
         "shm_unlock_file, errorCode=0x1100fe612000011d, Mapping file has not been opened yet"},
        {false, true, 2, 128, 0, 0x20000016,
         "shm_unlock_file, errorCode=0x1100fe6120000016, Invalid argument. record_no=128"},
        {false, true, 2, 0, 0, 0x2000011D,
         "shm_unlock_file, errorCode=0x1100fe612000011d, Mapping file has not been opened yet"},
        {true, false, 1, 128, 50, 0x20000016,
         "shm_lock_file, errorCode=0x1100fe6120000016, Invalid argument. record_no=128"},
        {true, false, 1, 255, 50, 0x20000016,
         "shm_lock_file, errorCode=0x1100fe6120000016, Invalid argument. record_no=255"},
        {true, false, 2, 128, 5001, 0x20000016,
         "shm_lock_file, errorCode=0x1100fe6120000016, Invalid argument. record_no=128"},
        {true, false, 2, 0, 5001, 0x20000016,
         "shm_lock_file, errorCode=0x1100fe6120000016, Invalid argument. locktime = 5001 msec"},
        {true, false, 2, 0, 50, 0x20000016,
         "shm_lock_file, errorCode=0x1100fe6120000016, Invalid argument. locktype=2"},
        {true, true, 2, 128, 0, 0x20000016,
         "shm_unlock_file, errorCode=0x1100fe6120000016, Invalid argument. record_no=128"},
        {true, true, 2, 0, 0, 0x20000016,
         "shm_unlock_file, errorCode=0x1100fe6120000016, Invalid argument. locktype=2"},
    };
    ASSERT_EQ(log_start(), 1);
    std::vector<std::string> expectedLines;
    bool attached = false;
    for (const auto& row : rows) {
        if (row.attached && !attached) {
            ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
            attached = true;
        }
        SetLastError(0);
        int result = row.unlock ? shm_unlock_file(row.kind, row.record)
                                : shm_lock_file(row.kind, row.record, row.locktime);
        EXPECT_EQ(result, 0) << row.line;
        EXPECT_EQ(GetLastError(), row.error) << row.line;
        expectedLines.push_back(std::string("[Error], FILE=lumoShmAccessPrvInfo, FUNC=") +
                                row.line);
    }
    std::vector<std::string> lines;
    for (const std::string& line : stopLoggingAndReadLog(sandbox))
        if (line.find("FUNC=shm_") != std::string::npos)
            lines.push_back(withoutTimeAndLine(line));
    EXPECT_EQ(lines, expectedLines);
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

// One byte of the backing file locked through a handle of the test's own.
class ByteLock {
  public:
    ByteLock(HANDLE file, DWORD offset) : file_(file), offset_(offset) {
        OVERLAPPED at{};
        at.Offset = offset;
        locked_ =
            LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
        EXPECT_TRUE(locked_) << "byte " << offset;
    }
    ~ByteLock() {
        OVERLAPPED at{};
        at.Offset = offset_;
        if (locked_)
            UnlockFileEx(file_, 0, 1, 0, &at);
    }

  private:
    HANDLE file_;
    DWORD offset_;
    BOOL locked_;
};

// A record's lock covers exactly its header, payload and tail; the lock of
// all records the whole file.
TEST_F(RecordLockTest, LockRangesAreTheRecordsBytes) {
    tq::UniqueFile own(CreateFileW(sandbox.backingFile().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(own);
    const struct {
        uint8_t record;
        DWORD first, last;
    } ranges[] = {{0, 0, 11},     {1, 12, 27},    {3, 44, 59},      {4, 60, 71},
                  {69, 840, 975}, {70, 976, 987}, {127, 1660, 1671}};
    for (const auto& r : ranges) {
        for (DWORD inside : {r.first, r.last}) {
            ByteLock held(own.get(), inside);
            EXPECT_EQ(shm_lock_file(expected::kLockOne, r.record, 0), 0)
                << "record " << int(r.record) << " leaves byte " << inside << " out";
        }
        {
            std::unique_ptr<ByteLock> before, after;
            if (r.first > 0)
                before = std::make_unique<ByteLock>(own.get(), r.first - 1);
            if (r.last < 1671)
                after = std::make_unique<ByteLock>(own.get(), r.last + 1);
            EXPECT_EQ(shm_lock_file(expected::kLockOne, r.record, 0), 1)
                << "record " << int(r.record) << " reaches into a neighbour";
            EXPECT_EQ(shm_unlock_file(expected::kLockOne, r.record), 1);
        }
    }
    for (DWORD inside : {0u, 1671u}) {
        ByteLock held(own.get(), inside);
        EXPECT_EQ(shm_lock_file(expected::kLockAll, 0, 0), 0)
            << "all records leave byte " << inside << " out";
    }
}

// A lock held by another process: the time-out and the neighbours. The peer
// attaches through the private mapping this process made first, which a second
// reader can only open, not create.
class HeldLockTest : public RecordLockTest {
  protected:
    void holdInPeer(uint8_t kind, uint8_t record) {
        peer_ = std::make_unique<PeerLock>(kind, record);
    }
    void releasePeer() { peer_->release(); }
    void TearDown() override {
        peer_.reset();
        RecordLockTest::TearDown();
    }

    std::unique_ptr<PeerLock> peer_;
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

// A lock is tried locktime + 1 times with a sleep of a millisecond between
// tries: never sooner than locktime milliseconds, never much later.
TEST_F(HeldLockTest, TimeOutTakesTheLockTime) {
    holdInPeer(expected::kLockOne, 64);
    for (uint32_t locktime : {0u, 1u, 2u, 5u, 20u}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(shm_lock_file(expected::kLockOne, 64, locktime), 0) << locktime;
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << locktime;
        EXPECT_GE(elapsed, static_cast<double>(locktime)) << "locktime " << locktime;
        EXPECT_LT(elapsed, 2000.0 + 20 * locktime)
            << "locktime " << locktime; // wide: a loaded machine
    }
    releasePeer();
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
        peer_->signalRelease();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shm_lock_file(expected::kLockOne, 5, 5000), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    releaser.join();
    EXPECT_GE(waited, std::chrono::milliseconds(150)) << "taken before the holder let go";
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, 5), 1);
    releasePeer();
}

// The sleep between lock attempts replaced for one scope.
class RetrySleep {
  public:
    explicit RetrySleep(LockRetrySleep sleep) : before_(set_lock_retry_sleep(sleep)) { sleeps = 0; }
    ~RetrySleep() { set_lock_retry_sleep(before_); }
    RetrySleep(const RetrySleep&) = delete;
    RetrySleep& operator=(const RetrySleep&) = delete;

    static inline std::atomic<uint32_t> sleeps{0};
    static inline std::atomic<uint32_t> interval{0}; // as the loop asked, ms

    static void countOnly(uint32_t milliseconds) {
        interval = milliseconds;
        ++sleeps;
    }
    // What a 1 ms sleep lasts on Windows at the default timer resolution.
    static void coarse(uint32_t milliseconds) {
        countOnly(milliseconds);
        Sleep(16);
    }

  private:
    LockRetrySleep before_;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Sleeps that take no time leave only the count: locktime + 1 attempts, that
// is locktime sleeps of 1 ms, however soon the time-out would be reached.
TEST_F(HeldLockTest, AttemptsStopAtLockTimePlusOne) {
    holdInPeer(expected::kLockOne, 64);
    RetrySleep seam(RetrySleep::countOnly);
    for (uint32_t locktime : {0u, 1u, 2u, 5u, 20u, 5000u}) {
        RetrySleep::sleeps = 0;
        EXPECT_EQ(shm_lock_file(expected::kLockOne, 64, locktime), 0) << locktime;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << locktime;
        EXPECT_EQ(RetrySleep::sleeps.load(), locktime) << "sleeps between attempts";
        if (locktime > 0) {
            EXPECT_EQ(RetrySleep::interval.load(), 1u);
        }
    }
    releasePeer();
}

// Sleeps of 16 ms: the time since the first attempt ends the wait, not the
// 51 attempts that would take about 0.8 s.
TEST_F(HeldLockTest, TimeOutCountsTimeWhenSleepsLastLonger) {
    holdInPeer(expected::kLockOne, 64);
    RetrySleep seam(RetrySleep::coarse);
    for (uint32_t locktime : {50u, 100u}) {
        RetrySleep::sleeps = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(shm_lock_file(expected::kLockOne, 64, locktime), 0) << locktime;
        const double elapsed = millisecondsSince(start);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION)) << locktime;
        EXPECT_GE(elapsed, static_cast<double>(locktime)) << "locktime " << locktime;
        // One sleep past the time-out at most, and a little room for a loaded
        // machine: 50 ms ends by 80 ms.
        EXPECT_LT(elapsed, locktime + 30.0) << "locktime " << locktime;
        EXPECT_LE(RetrySleep::sleeps.load(), (locktime + 15) / 16) << "locktime " << locktime;
    }
    releasePeer();
}

// A writer that dies holding a lock, of all records or of one: readers
// waiting on a record it held give up at their own time-out meanwhile, and
// read once the system has released the dead writer's lock.
TEST_F(AreaTest, ReadersReadAgainOnceAWriterDiesHoldingALock) {
    const struct {
        const char* what;
        uint8_t kind;
        bool blocks[3]; // of records 0, 10, 127
    } cases[] = {
        {"all records", expected::kLockAll, {true, true, true}},
        {"record 10", expected::kLockOne, {false, true, false}},
    };
    const uint8_t records[] = {0, 10, 127};
    constexpr uint32_t kLockTime = 50;
    constexpr double kLateBy = 250;       // ms past the time-out still counted as on time
    constexpr double kReleaseGrace = 200; // ms for the system to release the dead's lock
    using Clock = std::chrono::steady_clock;
    struct Tally {
        double longest = 0;
        unsigned readBefore = 0, timedOut = 0, readAfter = 0, failedAfter = 0, otherError = 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeDefaultArea();
        NamedEvent ready(uniqueObjectName(L"ready")), hold(uniqueObjectName(L"hold")),
            held(uniqueObjectName(L"held"));
        ChildProcess writer(siblingProgram(L"shm_peer.exe"),
                            L"lock-loop " + std::to_wstring(c.kind) + L" " + ready.name() + L" " +
                                hold.name() + L" " + held.name());
        ASSERT_TRUE(writer.waitFor(ready)) << "writer did not start";
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);

        std::atomic<bool> stop{false};
        std::atomic<Clock::rep> killedAt{0}; // since the epoch; 0 while the writer lives
        std::vector<Tally> tallies(std::size(records));
        std::vector<std::thread> readers;
        for (size_t i = 0; i < std::size(records); ++i)
            readers.emplace_back([&, i] {
                Tally& tally = tallies[i];
                while (!stop) {
                    const Clock::time_point start = Clock::now();
                    uint32_t value = 0;
                    const size_t read = read_data_from_softlumoip_info_area(
                        records[i], &value, sizeof value, kLockTime);
                    const DWORD error = GetLastError();
                    tally.longest = std::max(tally.longest, millisecondsSince(start));
                    const Clock::rep killed = killedAt;
                    const bool afterRelease =
                        killed != 0 &&
                        start >= Clock::time_point(Clock::duration(killed)) +
                                     std::chrono::duration<double, std::milli>(kReleaseGrace);
                    if (read == sizeof value)
                        ++(afterRelease ? tally.readAfter : tally.readBefore);
                    else if (afterRelease)
                        ++tally.failedAfter;
                    else if (error == ERROR_LOCK_VIOLATION)
                        ++tally.timedOut;
                    else
                        ++tally.otherError;
                }
            });
        Sleep(300); // the writer takes and releases the lock meanwhile
        hold.set();
        EXPECT_TRUE(writer.waitFor(held)) << "writer did not keep the lock";
        Sleep(300); // every read of a record it holds meets the kept lock
        writer.kill();
        killedAt = Clock::now().time_since_epoch().count();
        Sleep(static_cast<DWORD>(kReleaseGrace) + 400);
        stop = true;
        for (std::thread& reader : readers)
            reader.join();

        for (size_t i = 0; i < tallies.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(records[i]));
            const Tally& tally = tallies[i];
            EXPECT_LT(tally.longest, kLockTime + kLateBy) << "a read waited past its time-out";
            if (c.blocks[i]) {
                EXPECT_GT(tally.timedOut, 0u) << "no read met the writer's lock";
            } else {
                EXPECT_EQ(tally.timedOut, 0u) << "a record the writer did not lock";
            }
            EXPECT_EQ(tally.otherError, 0u);
            EXPECT_GT(tally.readAfter, 0u) << "no read once the writer was gone";
            EXPECT_EQ(tally.failedAfter, 0u) << "the dead writer's lock stayed";
        }
        EXPECT_EQ(readRecord32(0), 1u);
        EXPECT_EQ(detach_softlumoip_info_area(), 1);
    }
}
