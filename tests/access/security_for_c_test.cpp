// The flat entry of the access-right grant, and forward mode into the main
// log. A flat call switches the process-wide installer log to forward mode for
// good, so these tests have an executable of their own.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <regex>
#include <string>

#include "access/inst_logger.h"
#include "access/security_dacl.h"
#include "dacl_view.h"
#include "inst_log_capture.h"
#include "log/log_report.h"
#include "support/child_process.h"
#include "support/log_files.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

const wchar_t kSystemSid[] = L"S-1-5-18";
const wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
const wchar_t kUsersSid[] = L"S-1-5-32-545";

void setAccount(UserAccessInfoForC& entry, const wchar_t* name, uint32_t mask) {
    wcsncpy(entry.accountName, name, kSecurityNameChars - 1);
    entry.accountName[kSecurityNameChars - 1] = L'\0';
    entry.accessMask = mask;
}

FileInfoForC fileInfo(int32_t type, const std::wstring& path) {
    FileInfoForC info{};
    info.type = type;
    wcsncpy(info.path, path.c_str(), kSecurityNameChars - 1);
    return info;
}

// Exactly five entries, the last byte of the fifth right before a page that
// cannot be read: reading a sixth entry, or past a name, would fault.
class GuardedTable {
  public:
    GuardedTable() {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        const size_t bytes = kFlatAccountCount * sizeof(UserAccessInfoForC);
        const size_t pages = (bytes + page - 1) / page;
        base_ = static_cast<BYTE*>(
            VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + pages * page, page, PAGE_NOACCESS, &old);
        entries_ = reinterpret_cast<UserAccessInfoForC*>(base_ + pages * page - bytes);
        memset(entries_, 0, bytes);
    }
    ~GuardedTable() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedTable(const GuardedTable&) = delete;
    GuardedTable& operator=(const GuardedTable&) = delete;
    UserAccessInfoForC* entries() { return entries_; }

  private:
    BYTE* base_ = nullptr;
    UserAccessInfoForC* entries_ = nullptr;
};

class FlatEntryTest : public SandboxTest {
  protected:
    void SetUp() override {
        file = sandbox.root() + L"\\zep_status.bin";
        writeFileText(file, "status");
        // Every level into the main log, for the tests that read it.
        writeLoggerConfig(sandbox, {"log_level=4"});
    }
    // Forwarded entries start the log manager in this sandbox; stop it before
    // the sandbox goes.
    void TearDown() override { log_stop(); }

    // Every line of the main log, after the logger has written out its queue.
    std::vector<std::string> mainLogLines() { return stopLoggingAndReadLog(sandbox); }

    static bool endsWith(const std::string& line, const std::string& tail) {
        return line.size() >= tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::wstring file;
    MessageBoxRecorder boxes;
    FileSecurityRecorder recorder;
};

} // namespace

TEST_F(FlatEntryTest, GrantsTheListedAccountsOnAFile) {
    UserAccessInfoForC table[kFlatAccountCount] = {};
    setAccount(table[0], L"SYSTEM", kWriteMask);
    setAccount(table[1], L"Administrators", kWriteMask);
    setAccount(table[2], L"Users", kReadMask);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeFile, file), table), S_OK);
    EXPECT_TRUE(CInstLogger::getInstance()->isForwarding());
    ASSERT_EQ(recorder.writes().size(), 1u);
    const DaclView dacl = recorder.writes()[0].dacl();
    EXPECT_TRUE(dacl.isProtected);
    EXPECT_EQ(dacl.aces, (std::vector<AceView>{allowed(kSystemSid, kWriteMask),
                                               allowed(kAdministratorsSid, kWriteMask),
                                               allowed(kUsersSid, kReadMask)}))
        << describe(dacl);
    EXPECT_TRUE(boxes.shown().empty());
}

// Through a handle the same DACL reaches the file the handle has open, with
// the owner when one is given; the path only names it. No handle is no grant.
TEST_F(FlatEntryTest, GrantsThroughAHandleWithTheOwner) {
    UserAccessInfoForC table[kFlatAccountCount] = {};
    setAccount(table[0], L"SYSTEM", kWriteMask);
    setAccount(table[1], L"Users", kReadMask);
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
    tq::UniqueFile held(CreateFileW(file.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const FileInfoForC named = fileInfo(kSecurityTypeFile, L"Z:\\named\\only.bin");
    EXPECT_EQ(setSecurityForHandleC(held.get(), named, table, nullptr), S_OK);
    EXPECT_EQ(setSecurityForHandleC(held.get(), named, table, admins), S_OK);
    EXPECT_EQ(setSecurityForHandleC(nullptr, named, table, nullptr), E_FAIL);
    ASSERT_EQ(recorder.writes().size(), 2u);
    const struct {
        SECURITY_INFORMATION parts;
        const wchar_t* owner;
    } expected[] = {{4, nullptr}, {5, kAdministratorsSid}}; // DACL; owner and DACL
    for (size_t i = 0; i < 2; ++i) {
        const FileSecurityRecorder::Write& write = recorder.writes()[i];
        EXPECT_EQ(narrow(write.path), narrow(file)) << i;
        EXPECT_EQ(write.information, expected[i].parts) << i;
        EXPECT_EQ(write.dacl().aces, (std::vector<AceView>{allowed(kSystemSid, kWriteMask),
                                                           allowed(kUsersSid, kReadMask)}))
            << i;
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorOwner(const_cast<BYTE*>(write.descriptor.data()), &owner,
                                               &defaulted));
        LPWSTR text = nullptr;
        if (owner != nullptr)
            ConvertSidToStringSidW(owner, &text);
        tq::UniqueLocal textOwner(text);
        EXPECT_EQ(std::wstring(text ? text : L""),
                  std::wstring(expected[i].owner ? expected[i].owner : L""))
            << i;
    }
}

TEST_F(FlatEntryTest, ReadsExactlyFiveEntriesAndNoNamePastItsField) {
    GuardedTable guarded;
    UserAccessInfoForC* table = guarded.entries();
    const wchar_t* names[kFlatAccountCount] = {L"SYSTEM", L"Administrators", L"Users", L"SYSTEM",
                                               L"Users"};
    for (size_t i = 0; i < kFlatAccountCount; ++i)
        setAccount(table[i], names[i], kReadMask);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeFile, file), table), S_OK);
    ASSERT_EQ(recorder.writes().size(), 1u);
    EXPECT_EQ(recorder.writes()[0].dacl().aces.size(), 5u);

    // A last name that fills its field without a terminator is read up to the
    // field's end only (and names no account).
    std::fill(std::begin(table[4].accountName), std::end(table[4].accountName), L'A');
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeFile, file), table), E_FAIL);
    // So is a path without a terminator.
    FileInfoForC unterminated{};
    unterminated.type = kSecurityTypeFile;
    std::fill(std::begin(unterminated.path), std::end(unterminated.path), L'x');
    EXPECT_EQ(setSecurityForC(unterminated, table), E_FAIL);
    EXPECT_EQ(recorder.writes().size(), 1u);
}

TEST_F(FlatEntryTest, EveryFailureIsEFailAndLeavesForwardMode) {
    UserAccessInfoForC table[kFlatAccountCount] = {};
    setAccount(table[0], L"SYSTEM", kWriteMask);
    setAccount(table[1], L"Administrators", kWriteMask);
    setAccount(table[2], L"LMO_ZEP_MNGIF", kWriteMask); // no such group under Wine
    setAccount(table[3], L"LMO_ALL", kReadMask);
    setAccount(table[4], L"Users", kReadMask);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeFile, file), table), E_FAIL);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeFile, file), nullptr), E_FAIL);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeRegistry, L"Software\\x"), table), E_FAIL);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeNone, file), table), E_FAIL);
    EXPECT_TRUE(CInstLogger::getInstance()->isForwarding());
    EXPECT_TRUE(recorder.writes().empty());
    EXPECT_TRUE(boxes.shown().empty()); // forward mode shows nothing
}

TEST(FlatEntryProcess, AFreshProcessStartsInOwnModeAndForwardsAfterTheCall) {
    ChildProcess child(siblingProgram(L"util_flat_entry_helper.exe"), L"");
    EXPECT_EQ(child.wait(), 0) << "the exit code names the check that failed";
}

// ---- forward mode into the main log -----------------------------------------

// In a fresh process, so that the switch is the helper's own call: before it
// nothing is forwarded, after it every level is, with its text unchanged.
TEST_F(FlatEntryTest, ForwardedEntriesKeepTheirTextAndMapTheLevel) {
    ChildProcess child(siblingProgram(L"util_flat_entry_helper.exe"), L"forward");
    ASSERT_EQ(child.wait(), 0) << "the exit code names the check that failed";
    struct Case {
        const char* line;
        const char* label;
        const char* code;
    };
    const Case cases[] = {
        {"100", "[Debug]", "0000000000000000"}, {"101", "[Info ]", "0100000000000000"},
        {"102", "[Warn ]", "1000000000000000"}, {"103", "[Error]", "1100000000000000"},
        {"104", "[Error]", "1100000000000000"},
    };
    const std::vector<std::string> lines = allLogLines(loggerFileFolder(sandbox));
    for (const Case& c : cases) {
        const std::string tail = std::string(", ") + c.label +
                                 ", FILE=fwd, FUNC= , LINE=" + c.line + ", errorCode=0x" + c.code +
                                 ", fwd, L:" + c.line + ", , 100% %s %d  next ";
        bool found = false;
        for (const std::string& l : lines)
            found = found || endsWith(l, tail);
        EXPECT_TRUE(found) << "no line ending in: " << tail;
    }
    bool found = false;
    for (const std::string& l : lines)
        found = found || endsWith(l, "FILE=fwd, FUNC=fn, LINE=200, errorCode=0x1100000000000000, "
                                     "fwd, L:200, fn, 5% ");
    EXPECT_TRUE(found);
    EXPECT_TRUE(linesWith(lines, "before the switch").empty());
    EXPECT_EQ(lines.size(), 6u);
}

TEST_F(FlatEntryTest, RegistryThroughTheFlatEntryWritesItsChainToTheMainLog) {
    UserAccessInfoForC table[kFlatAccountCount] = {};
    setAccount(table[0], L"SYSTEM", kWriteMask);
    EXPECT_EQ(setSecurityForC(fileInfo(kSecurityTypeRegistry, L"Software\\x"), table), E_FAIL);

    const std::vector<std::string> expected = {
        "FILE=RegistryManager, FUNC= , .*, Argument hTopKey failed\\. ",
        "FILE=RegistryManager, FUNC= , .*, isArgumentCorrect\\(\\) failed ",
        "FILE=SecurityDACL, FUNC= , .*, CRegistryManager::openRegistory\\(Software\\\\x\\) err! ",
        "FILE=SecurityDACL, FUNC= , .*, setRegistrySecurity\\(\\) err! ",
    };
    const std::vector<std::string> lines = mainLogLines();
    size_t next = 0;
    for (const std::string& l : lines) {
        if (next < expected.size() && l.find("[Error]") != std::string::npos &&
            std::regex_search(l, std::regex(expected[next] + "$")))
            ++next;
    }
    EXPECT_EQ(next, expected.size())
        << "chain found up to entry " << next << " of " << lines.size() << " lines";
}
