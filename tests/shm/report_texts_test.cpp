// What the module writes into the log for the lock, the checked access and
// the function state: every line with its level label, function and code.
#include "area_fixture.h"

#include <functional>

#include "shm/attachment_state.h"
#include "support/log_files.h"

using namespace tqtest;

namespace {

// Attached writable over an area whose frames carry the shared damages.
class ReportTexts : public AreaTest {
  protected:
    void SetUp() override {
        std::vector<uint8_t> area = defaultArea();
        // All damages go into one area, which works only while each of them hits a different
        // record.
        for (const RecordDamage& damage : recordDamages())
            damage.apply(area);
        writeArea(area);
        // Made before the attach and dropped after the base class has torn down, so the mapping
        // outlives the module's attachment.
        mapping_ = std::make_unique<SharedMapping>(sandbox.backingFile());
        ASSERT_EQ(attach_softlumoip_info_area_writable(), 1);
        // Started last, so the line of the attach above is not in the log that the test compares.
        ASSERT_EQ(log_start(), 1);
    }
    void TearDown() override {
        AreaTest::TearDown();
        mapping_.reset();
    }

    // The line of one report, as withoutTimeAndLine() gives it.
    static std::string line(const char* label, const char* function, const char* code,
                            const std::string& text) {
        // The label comes with its padding to five characters and the code without 0x: "Info "
        // gives "[Info ], FILE=...".
        return std::string("[") + label + "], FILE=lumoShmAccessPrvInfo, FUNC=" + function +
               ", errorCode=0x" + code + ", " + text;
    }

    std::unique_ptr<SharedMapping> mapping_;
};

TEST_F(ReportTexts, LockCheckedAccessAndFunctionState) {
    std::vector<std::string> expectedLines;
    auto expect = [&](const char* label, const char* function, const char* code,
                      const std::string& text) {
        expectedLines.push_back(line(label, function, code, text));
    };

    // The function state: a change, then a stop with its reason.
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(3, 0, 50), 1);
    expect("Info ", "set_lumo_state_softlumoip_info_area", "0100fe6100000000",
           "A state of Lumo/IP function transited to 0x00000003");
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(0, 0x20000016, 50), 1);
    expect("Info ", "set_lumo_state_softlumoip_info_area", "0100fe6100000000",
           "A state of Lumo/IP function transited to 0x00000000");
    expect("Info ", "set_lumo_state_softlumoip_info_area", "0100fe6100000000",
           "Reason why Lumo/IP function stopped was 0x20000016");

    // A corrupted record: the check's own line, then the read's.
    for (const RecordDamage& damage : recordDamages()) {
        uint8_t buffer[128];
        EXPECT_EQ(read_data_from_softlumoip_info_area(damage.record, buffer, sizeof buffer, 50),
                  0u);
        expect("Error", "check_record_integrity", "1100fe612000000e", damage.check);
        expect("Error", "read_data_from_softlumoip_info_area", "1100fe612000000e",
               "A record (No." + std::to_string(damage.record) + ") was corrupted");
    }

    // The state records corrupted: the check, then the state operation's line.
    const struct {
        uint8_t record;
        const char* check;
        const char* text;
    } stateRecords[] = {
        {64, "Incorrect record number of a record header. [expected=64, actual=66]",
         "A record was corrupted (state)"},
        {65, "Incorrect record number of a record header. [expected=65, actual=66]",
         "A record was corrupted (error code)"},
    };
    for (const auto& r : stateRecords) {
        g_shm.shm_base.get()[recordOffset(r.record) + 2] = 66;
        EXPECT_EQ(set_lumo_state_softlumoip_info_area(1, 0, 50), 0);
        g_shm.shm_base.get()[recordOffset(r.record) + 2] = r.record;
        expect("Error", "check_record_integrity", "1100fe612000000e", r.check);
        expect("Error", "set_lumo_state_softlumoip_info_area", "1100fe612000000e", r.text);
    }

    // A record held by another process: the time-out, then the caller's line.
    {
        PeerLock peer(expected::kLockOne, 65);
        uint32_t value = 0;
        const struct {
            std::function<bool()> call;
            const char* locktime;
            const char* caller;
            const char* text;
        } callers[] = {
            {[&] { return read_data_from_softlumoip_info_area(65, &value, 4, 20) == 0; }, "20",
             "read_data_from_softlumoip_info_area",
             "Could not lock a shared memory. record_no=65, locktime=20msec"},
            {[&] { return write_data_to_softlumoip_info_area(65, &value, 4, 0) == 0; }, "0",
             "write_data_to_softlumoip_info_area",
             "Could not lock a shared memory. record_no=65, locktime=0msec"},
            {[&] { return set_lumo_state_softlumoip_info_area(1, 0, 30) == 0; }, "30",
             "set_lumo_state_softlumoip_info_area",
             "Could not lock a shared memory (error code). locktime=30msec"},
        };
        for (const auto& c : callers) {
            EXPECT_TRUE(c.call()) << c.caller;
            expect("Error", "shm_lock_file", "1100fee100000021",
                   std::string("Calling LockFileEx was timed out. locktime=") + c.locktime +
                       "msec");
            expect("Error", c.caller, "1100fe6100000021", c.text);
        }
        peer.release();
    }

    // Detaching: a writable attachment flushes its file; a read-only one cannot,
    // which is only a warning.
    EXPECT_EQ(detach_softlumoip_info_area(), 1);
    expect("Info ", "detach_softlumoip_info_area", "0100fe6100000000",
           "Success in detachment from a shared memory");
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    expect("Info ", "attach_softlumoip_info_area_readonly", "0100fe6100000000",
           "Success in attachment to a shared memory (readonly)");
    // Attaching again: a notice in the same mode, a refusal in the other.
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    expect("Info ", "map_view_of_file_object", "0000fe612000011c",
           "Already attached to a shared memory");
    expect("Info ", "attach_softlumoip_info_area_readonly", "0100fe6100000000",
           "Success in attachment to a shared memory (readonly)");
    ASSERT_EQ(attach_softlumoip_info_area_writable(), 0);
    expect("Error", "map_view_of_file_object", "1100fe612000011c",
           "Already attached to a shared memory. But access mode was inconsistent. current=1 "
           "expected=2");
    expect("Error", "attach_softlumoip_info_area_writable", "1100fe612000011c",
           "map_view_of_file_object failed (writable)");
    // A read-only attachment may not write.
    uint32_t value = 0;
    EXPECT_EQ(write_data_to_softlumoip_info_area(7, &value, 4, 50), 0u);
    expect("Error", "can_access_shm", "1100fe612000000d",
           "Do not have enough permission to access a shared memory. [actual=1, expected=2]");
    expect("Error", "write_data_to_softlumoip_info_area", "1100fe612000000d",
           "Cannot access to a shared memory (writable)");
    EXPECT_EQ(detach_softlumoip_info_area(), 1);
    expect("Warn ", "detach_softlumoip_info_area", "1000fee100000005", "FlushFileBuffers failed");
    expect("Info ", "detach_softlumoip_info_area", "0100fe6100000000",
           "Success in detachment from a shared memory");
    EXPECT_EQ(detach_softlumoip_info_area(), 1);
    expect("Info ", "detach_softlumoip_info_area", "0100fe6100000000",
           "Already detached from a shared memory");
    // Detached, nothing may be read.
    EXPECT_EQ(read_data_from_softlumoip_info_area(7, &value, 4, 50), 0u);
    expect("Error", "can_access_shm", "1100fe6120000110",
           "A process has not been attached to a shared memory yet. access_mode=1");
    expect("Error", "read_data_from_softlumoip_info_area", "1100fe6120000110",
           "Cannot access to a shared memory (readable)");

    std::vector<std::string> lines;
    for (const std::string& logged : stopLoggingAndReadLog(sandbox))
        lines.push_back(withoutTimeAndLine(logged));
    EXPECT_EQ(lines, expectedLines);
}

} // namespace
