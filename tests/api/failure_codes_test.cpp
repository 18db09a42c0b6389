// A failing export's error_code is its own failure's code, never a value left
// in the thread's last error by an earlier call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dll_fixture.h"
#include "support/area_file.h"
#include "support/child_process.h"
#include "support/current_folder.h"

namespace tqtest {
namespace {

constexpr DWORD kLeftover = 0x12345678;

class FailureCodes : public DllTest {
  protected:
    // A read that fails with a code of its own, then the sentinel over it.
    void leaveOtherCodes() {
        char text[16];
        ASSERT_EQ(dll.read(200, 4, TQZEP_FORMAT_DECIMAL, text, sizeof text)->error_code,
                  0x20000016u);
        SetLastError(kLeftover);
    }
};

TEST_F(FailureCodes, DamagedRecordsAreCorruptedWhateverCameBefore) {
    struct Case {
        const char* what;
        uint8_t record;
        uint32_t offset;            // in the area: record 7 lies at 96, 69 at 840, 127 at 1660
        std::vector<uint8_t> bytes; // written there
    };
    const Case cases[] = {
        // The tail right behind the header, where a size of 0 would put it.
        {"size byte 0", 7, 96 + 3, {0x00, 0x00, 0x00, 0x11, 0x74}},
        {"size byte 0 in the 128-byte record", 69, 840 + 3, {0x00, 0x00, 0x00, 0x11, 0x74}},
        {"size byte beyond the record", 7, 96 + 3, {0x02}},
        {"size byte beyond the area", 127, 1660 + 3, {0x3F}},
        {"header identifier", 7, 96, {0xAC, 0x6E}},
        {"record number", 7, 96 + 2, {0x08}},
        {"tail reserved value", 7, 96 + 8, {0x01, 0x00}},
        {"tail identifier", 7, 96 + 10, {0x12, 0x74}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> area = defaultArea();
        std::copy(c.bytes.begin(), c.bytes.end(), area.begin() + c.offset);
        attachTo(area);
        leaveOtherCodes();
        char text[300] = "untouched";
        EXPECT_EQ(outcome(dll.read(c.record, 4, TQZEP_FORMAT_DECIMAL, text, sizeof text)),
                  (Outcome{0, 0x2000000E, 3}))
            << c.what;
        EXPECT_STREQ(text, "untouched") << c.what;
        dll.detach();
    }
}

TEST_F(FailureCodes, EveryRefusedReadCarriesItsOwnCode) {
    struct Case {
        const char* what;
        uint8_t record;
        uint64_t size;
        int32_t format;
        bool buffer;
        uint64_t bufferSize;
        Outcome expected;
    };
    const Case cases[] = {
        {"record 128", 128, 4, 0, true, 16, {0, 0x20000016, 3}},
        {"size 8 of a 4-byte record", 0, 8, 0, true, 16, {4, 0x20000108, 3}},
        {"format 4", 0, 4, 4, true, 16, {4, 0x2000010A, 3}},
        {"no buffer", 0, 4, 0, false, 16, {0, 0x2000010B, 3}},
        {"buffer of 1 byte for \"1\"", 0, 4, 0, true, 1, {4, 0x2000010C, 3}},
    };
    char text[16];
    SetLastError(kLeftover);
    EXPECT_EQ(outcome(dll.read(0, 4, 0, text, sizeof text)), (Outcome{0, 0x20000110, 3}))
        << "not attached";
    attachTo(defaultArea());
    for (const Case& c : cases) {
        leaveOtherCodes();
        EXPECT_EQ(
            outcome(dll.read(c.record, c.size, c.format, c.buffer ? text : nullptr, c.bufferSize)),
            c.expected)
            << c.what;
    }
}

TEST_F(FailureCodes, AttachWithTheProfileUnsetFailsWithVariableNotFound) {
    CurrentFolder current(sandbox.root() + L"\\current");
    // An area under the variable's name as it stands, in the current folder.
    const std::wstring decoy = L"%ALLUSERSPROFILE%";
    writeFileBytes(
        current.path() + L"\\" + decoy +
            L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\zep_status.bin",
        defaultArea());
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", value);
        leaveOtherCodes();
        EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 203, 1}));
        char text[16];
        EXPECT_EQ(outcome(dll.read(0, 4, 0, text, sizeof text)), (Outcome{0, 0x20000110, 3}));
        EXPECT_EQ(current.entries(), std::vector<std::wstring>{decoy});
    }
}

TEST_F(FailureCodes, AttachWithARelativeProfileFailsWithBadPathname) {
    CurrentFolder current(sandbox.root() + L"\\current");
    // An area with a fake function state where the relative value would lead.
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, 0x1234);
    writeFileBytes(current.path() + L"\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack"
                                    L"\\Core\\Data\\zep_status.bin",
                   area);
    for (const wchar_t* value : {L"ProgramData", L".\\ProgramData"}) {
        SCOPED_TRACE(narrow(value));
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", value);
        leaveOtherCodes();
        EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 161, 1}));
        char text[16];
        EXPECT_EQ(outcome(dll.read(64, 4, 0, text, sizeof text)), (Outcome{0, 0x20000110, 3}));
        EXPECT_EQ(current.entries(), std::vector<std::wstring>{L"ProgramData"});
    }
}

TEST_F(FailureCodes, ShortBackingFilesAreNotAttached) {
    // The private mapping cannot be larger than a file it may only read.
    const std::vector<uint8_t> area = defaultArea();
    for (size_t size : {0, 100, 1671}) {
        writeArea(std::vector<uint8_t>(area.begin(), area.begin() + size));
        leaveOtherCodes();
        EXPECT_EQ(outcome(dll.attach()), (Outcome{0, ERROR_NOT_ENOUGH_MEMORY, 1})) << size;
        char text[16];
        EXPECT_EQ(outcome(dll.read(0, 4, 0, text, sizeof text)), (Outcome{0, 0x20000110, 3}));
    }
}

// Another process's fallback mapping that grants nobody the right to read it
// cannot be used, nor can it keep a reader from the file: the reader maps the
// file itself and shows its values.
TEST_F(FailureCodes, FallbackRefusedByAnotherReadersMappingIsPassedBy) {
    NamedEvent ready(uniqueObjectName(L"held-ready")), release(uniqueObjectName(L"held-release"));
    ChildProcess holder(siblingProgram(L"area_holder.exe"),
                        L"hold Local\\lumo_shm_prvinfo_local D:(A;;RC;;;WD) " + ready.name() +
                            L" " + release.name());
    ASSERT_TRUE(holder.waitFor(ready));
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, 1);
    writeArea(area);
    leaveOtherCodes();
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, 1}));
    char text[16] = {};
    EXPECT_EQ(outcome(dll.read(64, 4, TQZEP_FORMAT_DECIMAL, text, sizeof text)),
              (Outcome{4, 0, 3}));
    EXPECT_STREQ(text, "1");
    dll.detach();
    release.set();
    EXPECT_EQ(holder.wait(), 0);
}

} // namespace
} // namespace tqtest
