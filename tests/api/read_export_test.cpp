// ReadDataFromSoftLumoIp through the real DLL: rendering, sizes, buffers and
// corrupted records of a backing file mapped privately.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "dll_fixture.h"
#include "support/area_file.h"
#include "support/peer_lock.h"

namespace tqtest {
namespace {

using ReadExport = DllTest;

// Each byte holds its own index, modulo 256. A block of 128 therefore has no value twice, and a
// byte that is dropped, doubled or out of place changes the dump.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The dump of counting(128): 00 01 ... 7f, two lower-case digits a byte.
const char kCountingDump[] = "000102030405060708090a0b0c0d0e0f"
                             "101112131415161718191a1b1c1d1e1f"
                             "202122232425262728292a2b2c2d2e2f"
                             "303132333435363738393a3b3c3d3e3f"
                             "404142434445464748494a4b4c4d4e4f"
                             "505152535455565758595a5b5c5d5e5f"
                             "606162636465666768696a6b6c6d6e6f"
                             "707172737475767778797a7b7c7d7e7f";

// One record's bytes and the text expected of it in each format. A single case is read four times,
// once per format number.
struct RenderCase {
    const char* what;
    uint8_t record;
    std::vector<uint8_t> payload; // empty: the default value
    // Passed to the export as the caller's size and also expected back as the outcome's value, so
    // it must be the record's real size.
    uint64_t size;
    // In the order of the format numbers 0 to 3, which the test uses as the index. An empty string
    // means that the format succeeds but gives no text, as the 128-byte block does for the first
    // three.
    std::string decimal, hex, boolean, dump;
};

TEST_F(ReadExport, RendersEveryFormat) {
    // Payloads are little-endian: 45 23 01 00 is 0x00012345, which is 74565 in decimal. The 4-byte
    // values are signed (all bits set gives -1), the 8-byte ones unsigned. Hex is padded to at
    // least four digits for 4 bytes (0x0007) but not for 8 (0x1). Only the value 1 reads as true;
    // 7 and 256 give false. The dump keeps the bytes in their stored order.
    const RenderCase cases[] = {
        {"new area, record 0", 0, {}, 4, "1", "0x0001", "true", "01000000"},
        {"all bits set", 5, {0xFF, 0xFF, 0xFF, 0xFF}, 4, "-1", "0xffffffff", "false", "ffffffff"},
        {"more than four hex digits",
         10,
         {0x45, 0x23, 0x01, 0x00},
         4,
         "74565",
         "0x12345",
         "false",
         "45230100"},
        {"last record of the area", 127, {7, 0, 0, 0}, 4, "7", "0x0007", "false", "07000000"},
        {"8 bytes, 256",
         1,
         {0, 1, 0, 0, 0, 0, 0, 0},
         8,
         "256",
         "0x100",
         "false",
         "0001000000000000"},
        {"8 bytes, 1", 2, {1, 0, 0, 0, 0, 0, 0, 0}, 8, "1", "0x1", "true", "0100000000000000"},
        {"8 bytes unsigned", 3, std::vector<uint8_t>(8, 0xFF), 8, "18446744073709551615",
         "0xffffffffffffffff", "false", "ffffffffffffffff"},
        {"128-byte block", 69, counting(128), 128, "", "", "", kCountingDump},
    };
    std::vector<uint8_t> area = defaultArea();
    // All payloads go in before the area is attached, so one area serves every case. Two cases for
    // the same record would overwrite each other.
    for (const RenderCase& c : cases)
        if (!c.payload.empty())
            setPayload(area, c.record, c.payload);
    attachTo(area);

    for (const RenderCase& c : cases) {
        const std::string* expected[] = {&c.decimal, &c.hex, &c.boolean, &c.dump};
        for (int32_t format = 0; format < 4; ++format) {
            // Room for the longest text, the 256 digits of the 128-byte dump and their terminator.
            char text[600];
            // Without a zero byte in the buffer beforehand, the string compared below can only end
            // where the export put its terminator.
            std::memset(text, 'x', sizeof text);
            EXPECT_EQ(outcome(dll.read(c.record, c.size, format, text, sizeof text)),
                      (Outcome{c.size, 0, expected::kStepRead}))
                << c.what << ", format " << format;
            EXPECT_EQ(std::string(text), *expected[format]) << c.what << ", format " << format;
        }
    }
}

// A 128-byte record has no decimal text, so the terminator is all that is written. One byte is
// enough for it, and the second byte shows that nothing goes beyond the stated size.
TEST_F(ReadExport, EmptyTextNeedsOneByte) {
    attachTo(defaultArea());
    char text[2] = {'x', 'x'};
    EXPECT_EQ(outcome(dll.read(69, 128, expected::kFormatDecimal, text, 1)),
              (Outcome{128, 0, expected::kStepRead}));
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], 'x');
    // With no byte at all, even the terminator does not fit. The outcome still gives the record's
    // size of 128 along with the error.
    EXPECT_EQ(outcome(dll.read(69, 128, expected::kFormatDecimal, text, 0)),
              (Outcome{128, expected::kBufferTooSmall, expected::kStepRead}));
}

TEST_F(ReadExport, RefusedCallsLeaveTheBufferUntouched) {
    struct Case {
        const char* what;
        uint8_t record;
        uint64_t size;
        int32_t format;
        // The size the export is told, which stays below the real 300 bytes of the array so that a
        // write past it lands where the test can see it.
        uint64_t bufferSize;
        // The value is the record's real size, not the one asked for: 4 for record 0 when the
        // caller passes 8. It is 0 when the record number is out of range, since there is no
        // record to measure.
        Outcome expected;
    };
    // The terminator counts towards the size needed: "0x0001" has six characters and needs 7
    // bytes, and 256 digits need 257. Record 128 is the first number past the last record, 127.
    const Case cases[] = {
        {"size 8 for a 4-byte record", 0, 8, 1, 64, {4, expected::kSizeMismatch, 3}},
        {"size 4 for an 8-byte record", 1, 4, 1, 64, {8, expected::kSizeMismatch, 3}},
        {"format 7", 0, 4, 7, 64, {4, expected::kInvalidFormat, 3}},
        {"format -1", 0, 4, -1, 64, {4, expected::kInvalidFormat, 3}},
        {"0x0001 in 6 bytes", 0, 4, 1, 6, {4, expected::kBufferTooSmall, 3}},
        {"256 digits in 256 bytes", 69, 128, 3, 256, {128, expected::kBufferTooSmall, 3}},
        {"buffer size 0", 0, 4, 0, 0, {4, expected::kBufferTooSmall, 3}},
        {"record 128", 128, 4, 0, 64, {0, expected::kInvalidArgument, 3}},
        {"record 200", 200, 4, 0, 64, {0, expected::kInvalidArgument, 3}},
    };
    attachTo(defaultArea());
    for (const Case& c : cases) {
        char text[300];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(outcome(dll.read(c.record, c.size, c.format, text, c.bufferSize)), c.expected)
            << c.what;
        // Compares the whole array rather than a C string, so a single changed byte anywhere in it
        // fails the case.
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'x')) << c.what;
    }
    // The other side of the 6-byte case above: seven bytes hold the same text and its terminator
    // exactly.
    char text[7];
    EXPECT_EQ(outcome(dll.read(0, 4, expected::kFormatHex, text, sizeof text)), (Outcome{4, 0, 3}));
    EXPECT_STREQ(text, "0x0001");
}

// Before anything is attached, the answer is the missing buffer and not the missing area. Once
// attached, the value is still 0 and not the record's size of 4, so the buffer is checked before
// the record is looked at.
TEST_F(ReadExport, NullBufferIsRefusedFirst) {
    EXPECT_EQ(outcome(dll.read(0, 4, 0, nullptr, 16)), (Outcome{0, expected::kNoBuffer, 3}));
    attachTo(defaultArea());
    EXPECT_EQ(outcome(dll.read(0, 4, 0, nullptr, 16)), (Outcome{0, expected::kNoBuffer, 3}));
}

// Each damage of the shared table, all in one area: the export gives the
// read's code in its result record and leaves the caller's buffer alone.
TEST_F(ReadExport, CorruptedRecordsAreRefused) {
    std::vector<uint8_t> area = defaultArea();
    for (const RecordDamage& damage : recordDamages())
        damage.apply(area);
    attachTo(area);
    // Each read passes the record's own payload size, so that the refusal comes from the damage
    // and not from a size mismatch.
    for (const RecordDamage& damage : recordDamages()) {
        char text[300] = "untouched";
        for (int attempt = 0; attempt < 2; ++attempt) // a refused read releases its lock
            EXPECT_EQ(outcome(dll.read(damage.record, payloadSize(damage.record),
                                       expected::kFormatDump, text, sizeof text)),
                      (Outcome{0, expected::kCorrupted, 3}))
                << damage.what << ", attempt " << attempt;
        EXPECT_STREQ(text, "untouched") << damage.what;
    }
    // Record 9 carries none of the damages and still reads as its default, 0: damaged records do
    // not spoil the others in the same area.
    char text[16];
    EXPECT_EQ(outcome(dll.read(9, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{4, 0, 3}));
    EXPECT_STREQ(text, "0");
}

// Records that are all zero bytes are refused as corrupted instead of being shown as the value 0.
// A low, a middle and the last record stand for the whole area.
TEST_F(ReadExport, AnAreaNeverFilledIsCorruptedEverywhere) {
    attachTo(std::vector<uint8_t>(1672, 0));
    char text[16];
    for (uint8_t record : {0, 64, 127})
        EXPECT_EQ(outcome(dll.read(record, 4, 0, text, sizeof text)),
                  (Outcome{0, expected::kCorrupted, 3}))
            << int(record);
}

TEST_F(ReadExport, ShowsTheValuesLastLeftInTheFile) {
    // The values are put in the file's bytes before attaching, and the export must show them
    // rather than the defaults. 0x2000000E comes back with a lower-case e.
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, 1);
    setPayload32(area, 65, 0x2000000E);
    attachTo(area);
    char text[16];
    EXPECT_EQ(outcome(dll.read(64, 4, expected::kFormatHex, text, sizeof text)),
              (Outcome{4, 0, 3}));
    EXPECT_STREQ(text, "0x0001");
    EXPECT_EQ(outcome(dll.read(65, 4, expected::kFormatHex, text, sizeof text)),
              (Outcome{4, 0, 3}));
    EXPECT_STREQ(text, "0x2000000e");
}

// A record that another process holds: the export tries for 50 ms, then
// gives the lock's refusal; the records beside it stay readable.
TEST_F(ReadExport, WaitsFiftyMillisecondsForARecordHeldElsewhere) {
    attachTo(defaultArea());
    // Takes the lock of record 4 alone, which is why record 5 can be read below while this one is
    // still held.
    PeerLock peer(expected::kLockOne, 4);
    char text[16] = "untouched";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(dll.read(4, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{0, ERROR_LOCK_VIOLATION, 3}));
    const double waited =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Only the lower limit is checked, so a busy machine that takes longer does not fail the test.
    EXPECT_GE(waited, 50.0) << "gave up before the read's time-out";
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(outcome(dll.read(5, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{4, 0, 3}));
    // The same read succeeds once the peer lets go, so the timed-out attempt left nothing behind
    // that blocks the record.
    peer.release();
    EXPECT_EQ(outcome(dll.read(4, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{4, 0, 3}));
    EXPECT_STREQ(text, "0");
}

} // namespace
} // namespace tqtest
