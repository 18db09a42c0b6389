/*
 * Tests reading and writing single records of the shared area: buffer sizes, argument checks,
 * damaged frames and access modes. A typical test builds the area's bytes in memory, writes them
 * to the backing file and then attaches, since the module sees them through that file. A refusal
 * is judged by a zero result together with GetLastError(), and in the argument test also by the
 * log lines. The WritableAreaTest cases start on the writable attachment of their fixture and make
 * no first attach of their own.
 */
#include "area_fixture.h"

#include <cstring>

#include "shm/attachment_state.h"
#include "support/log_files.h"

using namespace tqtest;

TEST_F(AreaTest, ReadingBeforeAttachIsRefused) {
    uint32_t value = 0;
    EXPECT_EQ(read_data_from_softlumoip_info_area(0, &value, 4, 50), 0u);
    EXPECT_EQ(GetLastError(), expected::kNotAttached);
    // Arguments are checked first: record 200 is rejected before access or lock.
    EXPECT_EQ(read_data_from_softlumoip_info_area(200, &value, 4, 50), 0u);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
}

TEST_F(AreaTest, ReadCopiesTheWholePayloadIntoALargeEnoughBuffer) {
    std::vector<uint8_t> area = defaultArea();
    std::vector<uint8_t> block(128);
    // The bytes run from 1 to 128, so none equals its neighbour or the 0xEE fill of the buffer,
    // and a short or shifted copy shows.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    setPayload(area, 69, block);
    setPayload64(area, 1, 0x0102030405060708ULL);
    writeArea(area);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);

    std::vector<uint8_t> buffer(128, 0xEE);
    EXPECT_EQ(read_data_from_softlumoip_info_area(69, buffer.data(), 128, 50), 128u);
    EXPECT_EQ(buffer, block);
    // A buffer smaller than the payload is refused, not filled in part: 64 bytes offered for 128.
    EXPECT_EQ(read_data_from_softlumoip_info_area(69, buffer.data(), 64, 50), 0u);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);

    uint64_t eight = 0;
    std::vector<uint8_t> big(128, 0);
    // The result is the size of the payload, not of the buffer: record 1 holds 8 bytes, so 8 comes
    // back for 128 offered.
    EXPECT_EQ(read_data_from_softlumoip_info_area(1, big.data(), 128, 50), 8u);
    std::memcpy(&eight, big.data(), 8);
    EXPECT_EQ(eight, 0x0102030405060708ULL);
}

// Arguments are checked in parameter order: each row also spoils every
// argument after the one it names, so only the order gives its message.
TEST_F(AreaTest, ReadAndWriteArgumentsAreCheckedInOrder) {
    writeDefaultArea();
    // Read-only on purpose: the writes below still have to fail with kInvalidArgument, which shows
    // that arguments are checked before the access mode.
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    uint8_t buffer[128] = {};
    // In the row {0, true, 6, 5001} record 0 is valid, so the null buffer is reported although
    // size and lock time are bad too. The last row has a size that fits record 0, which leaves
    // only the lock time to refuse. Its two texts differ by the space before "msec", hence
    // separate columns for read and write.
    const struct {
        uint8_t record;
        bool nullBuffer;
        size_t size;
        uint32_t locktime;
        const char* read;  // the message of the read
        const char* write; // and of the write
    } cases[] = {
        {128, true, 6, 5001, "Invalid argument. record_no=128", "Invalid argument. record_no=128"},
        {200, true, 0, 5001, "Invalid argument. record_no=200", "Invalid argument. record_no=200"},
        {0, true, 6, 5001, "Invalid argument. buf=null", "Invalid argument. buf=null"},
        {0, false, 0, 5001, "Invalid argument. buf_size=0", "Invalid argument. buf_size=0"},
        {0, false, 6, 5001, "Invalid argument. buf_size=6", "Invalid argument. buf_size=6"},
        {0, false, 4, 5001, "Invalid argument. locktime = 5001 msec",
         "Invalid argument. locktime = 5001msec"},
    };
    // Logging starts after the attach, because a successful attach writes a line of its own and
    // the whole log is compared below.
    ASSERT_EQ(log_start(), 1);
    std::vector<std::string> expectedLines;
    auto expect = [&](const char* function, const char* text) {
        expectedLines.push_back(std::string("[Error], FILE=lumoShmAccessPrvInfo, FUNC=") +
                                function + ", errorCode=0x1100fe6120000016, " + text);
    };
    for (const auto& c : cases) {
        void* buf = c.nullBuffer ? nullptr : buffer;
        // Both calls of a row fail with the same code, so it is cleared before each; otherwise the
        // code left by the read could pass for the write's.
        SetLastError(0);
        EXPECT_EQ(read_data_from_softlumoip_info_area(c.record, buf, c.size, c.locktime), 0u);
        EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
        expect("read_data_from_softlumoip_info_area", c.read);
        SetLastError(0);
        EXPECT_EQ(write_data_to_softlumoip_info_area(c.record, buf, c.size, c.locktime), 0u);
        EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
        expect("write_data_to_softlumoip_info_area", c.write);
    }
    std::vector<std::string> lines;
    for (const std::string& line : stopLoggingAndReadLog(sandbox))
        lines.push_back(withoutTimeAndLine(line));
    // Comparing the whole list also catches a missing line, an extra one or a wrong order.
    EXPECT_EQ(lines, expectedLines);
}

// Each damage of the shared table on its own: the module's code, nothing
// copied, and the record's lock released again.
class CorruptedRecordTest : public AreaTest, public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(CorruptedRecordTest, IsRefusedAndTheLockReleased) {
    const RecordDamage& d = GetParam();
    std::vector<uint8_t> area = defaultArea();
    d.apply(area);
    writeArea(area);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    std::vector<uint8_t> buffer(128, 0xEE);
    SetLastError(0);
    // 128 bytes hold even the largest payload, so the buffer size cannot be the reason for the
    // refusal.
    EXPECT_EQ(read_data_from_softlumoip_info_area(d.record, buffer.data(), 128, 50), 0u);
    EXPECT_EQ(GetLastError(), expected::kCorrupted) << d.what;
    EXPECT_EQ(buffer, std::vector<uint8_t>(128, 0xEE)) << "nothing may be copied";
    EXPECT_EQ(check_record_integrity(d.record), 0) << d.what;
    EXPECT_EQ(GetLastError(), expected::kCorrupted) << d.what;
    // Lock time 0 means a single attempt. Locks do not nest on the module's handle, so a lock left
    // by the failed read would make this return 0.
    EXPECT_EQ(shm_lock_file(expected::kLockOne, d.record, 0), 1) << "lock left behind";
    EXPECT_EQ(shm_unlock_file(expected::kLockOne, d.record), 1);
}

// The test name is built from the record number alone, and GoogleTest wants unique names within a
// suite, so recordDamages() may hold only one damage per record.
INSTANTIATE_TEST_SUITE_P(Frames, CorruptedRecordTest, ::testing::ValuesIn(recordDamages()),
                         [](const ::testing::TestParamInfo<RecordDamage>& info) {
                             return "record" + std::to_string(info.param.record);
                         });

// Attaching succeeds because it does not look at the frames; only the check of a record does. For
// record 0 the zero number byte would even be right, so other bytes of its frame have to give it
// away.
TEST_F(AreaTest, AllZeroAreaFailsTheHeaderCheckForEveryRecord) {
    writeArea(std::vector<uint8_t>(kAreaBytes, 0));
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    for (unsigned n = 0; n < kRecords; ++n) {
        EXPECT_EQ(check_record_integrity(static_cast<uint8_t>(n)), 0);
        EXPECT_EQ(GetLastError(), expected::kCorrupted);
    }
}

TEST_F(AreaTest, ShorterHeaderSizeLimitsTheCopy) {
    std::vector<uint8_t> area = defaultArea();
    // Record 1 framed as a one-word record: its tail moves up by 4 bytes.
    uint32_t at = recordOffset(1);
    // The size byte counts words of 4 bytes. Record 1 starts at byte 12 and normally has size 2
    // with its tail at 24; with size 1 the payload is bytes 16 to 19 and the tail starts at 20.
    area[at + 3] = 1;
    area[at + 8] = 0;
    area[at + 9] = 0;
    area[at + 10] = 0x11;
    area[at + 11] = 0x74;
    writeArea(area);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    uint8_t buffer[128];
    // The layout gives record 1 a payload of 8 bytes and the buffer has room for 128, so the 4 can
    // only come from the header.
    EXPECT_EQ(read_data_from_softlumoip_info_area(1, buffer, 128, 50), 4u);
}

TEST_F(WritableAreaTest, ShortWriteChangesOnlyTheFirstBytes) {
    uint64_t full = 0x1111111122222222ULL;
    ASSERT_EQ(write_data_to_softlumoip_info_area(1, &full, 8, 50), 8u);
    uint32_t low = 0xAAAAAAAA;
    EXPECT_EQ(write_data_to_softlumoip_info_area(1, &low, 4, 50), 4u);
    uint64_t read = 0;
    EXPECT_EQ(read_data_from_softlumoip_info_area(1, &read, 8, 50), 8u);
    // Little-endian: the first four bytes in memory are the low half, so only 0x22222222 is
    // replaced.
    EXPECT_EQ(read, 0x11111111AAAAAAAAULL);
    uint8_t twelve[12] = {};
    EXPECT_EQ(write_data_to_softlumoip_info_area(1, twelve, 12, 50), 0u);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    // Six bytes would fit into the payload of 8, so this size is refused for another reason than
    // the twelve above.
    EXPECT_EQ(shm_write(1, twelve, 6), 0u);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
}

TEST_F(WritableAreaTest, SecondWritableAttachIsANoticeAndReadOnlyIsRefused) {
    EXPECT_EQ(attach_softlumoip_info_area_writable(), 1);
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    EXPECT_EQ(GetLastError(), expected::kAlreadyAttached);
    // The refused read-only attach must leave the existing writable attachment as it was.
    EXPECT_EQ(can_access_shm(expected::kModeWritable), 1);
}

TEST_F(AreaTest, ReadOnlyAttachmentMayNotWrite) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    uint32_t value = 5;
    // Record, size and lock time are all valid here, so only the access mode can refuse the write.
    EXPECT_EQ(write_data_to_softlumoip_info_area(3, &value, 4, 50), 0u);
    EXPECT_EQ(GetLastError(), expected::kNoPermission);
}

TEST_F(AreaTest, AccessModeTable) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    struct Case {
        uint16_t mode, needed;
        int allowed;
        DWORD error;
    } cases[] = {
        {expected::kModeNone, expected::kModeReadOnly, 0, expected::kNoPermission},
        {3, expected::kModeReadOnly, 0, expected::kInvalidAccessMode},
        {expected::kModeReadOnly, expected::kModeWritable, 0, expected::kNoPermission},
        {expected::kModeReadOnly, expected::kModeReadOnly, 1, 0},
        {expected::kModeWritable, expected::kModeReadOnly, 1, 0},
    };
    for (const Case& c : cases) {
        // Only the mode field changes, the mapping stays read-only. That is enough because the
        // loop calls nothing but can_access_shm() and never touches the area.
        g_shm.shm_access_mode = c.mode;
        SetLastError(0);
        EXPECT_EQ(can_access_shm(c.needed), c.allowed) << c.mode << " " << c.needed;
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The last row leaves the writable mode in the field; it has to match the real attachment
    // again before the fixture tears down.
    g_shm.shm_access_mode = expected::kModeReadOnly;
}
