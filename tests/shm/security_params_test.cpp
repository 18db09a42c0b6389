#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "access/dacl_view.h"
#include "access/localized_accounts.h"
#include "log/log_report.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "support/expected_codes.h"
#include "support/log_files.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

// String SIDs are the same in every Windows language, so expected entries are written with them
// while the input tables use account names.
const wchar_t kSystem[] = L"S-1-5-18";
const wchar_t kAdministrators[] = L"S-1-5-32-544";
const wchar_t kUsers[] = L"S-1-5-32-545";

// Value-initialising the row first leaves whatever is not set here at zero. A row with mask 0 ends
// a table, whatever name it carries.
SetDaclTbl entry(const wchar_t* name, DWORD mask) {
    SetDaclTbl e{};
    wcsncpy(e.account_name, name, 511);
    e.access_mask = mask;
    return e;
}

// A mapping's entries: access-allowed, no inheritance flags.
AceView mappingAce(const wchar_t* sid, DWORD mask) {
    return {0, 0, mask, sid};
}

// What a generated record must hold besides its entries.
void expectUsableRecord(SecPrmSt& params, WORD aclSize) {
    EXPECT_EQ(get_security_attributes(&params), &params.sa);
    EXPECT_EQ(params.sa.nLength, 24u); // sizeof(SECURITY_ATTRIBUTES) on x64
    EXPECT_EQ(params.sa.lpSecurityDescriptor, &params.sd);
    EXPECT_EQ(params.sa.bInheritHandle, FALSE) << "a child started with inheritance would get it";
    EXPECT_EQ(params.sd.Revision, 1);
    EXPECT_EQ(params.sd.Dacl, params.dacl);
    EXPECT_EQ(params.sd.Control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED), SE_DACL_PRESENT);
    ASSERT_NE(params.dacl, nullptr);
    EXPECT_EQ(params.dacl->AclRevision, 2);
    EXPECT_EQ(params.dacl->AclSize, aclSize);
}

} // namespace

// The mask, not the name, decides where a table ends: in the first case Users with mask 4 is
// ignored because SYSTEM before it has mask 0. In the six-entry case the sixth row, SYSTEM with 4,
// is dropped without an error. Repeated accounts stay separate entries, as Administrators with
// 0x00030006 and then 2 shows.
TEST(SecurityParameters, AccountTableGivesItsEntriesInOrderUpToMaskZeroAndAtMostFive) {
    struct Case {
        const char* what;
        std::vector<SetDaclTbl> table;
        std::vector<AceView> aces;
    } cases[] = {
        {"first mask 0: an empty DACL", {entry(L"SYSTEM", 0), entry(L"Users", 4)}, {}},
        {"two entries",
         {entry(L"SYSTEM", 0x00030006), entry(L"Users", 4), entry(L"Administrators", 0)},
         {mappingAce(kSystem, 0x00030006), mappingAce(kUsers, 4)}},
        {"six entries: the first five",
         {entry(L"SYSTEM", 6), entry(L"Administrators", 0x00030006), entry(L"Users", 4),
          entry(L"Administrators", 2), entry(L"Users", 0x00020000), entry(L"SYSTEM", 4),
          entry(L"", 0)},
         {mappingAce(kSystem, 6), mappingAce(kAdministrators, 0x00030006), mappingAce(kUsers, 4),
          mappingAce(kAdministrators, 2), mappingAce(kUsers, 0x00020000)}},
    };
    for (const Case& c : cases) {
        SecPrmSt params{};
        ASSERT_EQ(generate_security_parameters(&params, c.table.data()), 1) << c.what;
        // The size does not depend on the entries used: 8 bytes of ACL header plus 5 times 264
        // gives 1328, even for the empty list.
        expectUsableRecord(params, 1328); // header and room for five entries
        DaclView dacl = daclOf(&params.sd);
        EXPECT_TRUE(dacl.present) << c.what;
        EXPECT_FALSE(dacl.isProtected) << c.what;
        EXPECT_EQ(dacl.aces, c.aces) << c.what << "\n" << describe(dacl);
        EXPECT_EQ(after_proc_security_parameters(&params), 1);
        EXPECT_EQ(params.dacl, nullptr);
    }
}

// On a Windows in another language, where the English names of the built-in
// accounts are unknown, a mapping made with the parameters carries the same
// DACL, byte for byte, as the object reads it back.
TEST(SecurityParameters, BuiltinAccountsNeedNoEnglishNames) {
    SetDaclTbl table[] = {entry(L"SYSTEM", 0x00030006), entry(L"Administrators", 0x00030006),
                          entry(L"Users", 4), entry(L"", 0)};
    // The header states the full 1328 bytes and three entries, but only the used part is compared.
    // With SIDs of 12, 16 and 16 bytes, each after 8 bytes of entry header and mask, that is 8 +
    // 20 + 24 + 24 = 76 bytes.
    std::vector<BYTE> expected = aclHeaderBytes(1328, 3);
    for (const std::vector<BYTE>& ace : {allowedAceBytes(0, 0x00030006, kSystemSidBytes),
                                         allowedAceBytes(0, 0x00030006, kAdministratorsSidBytes),
                                         allowedAceBytes(0, 0x00000004, kUsersSidBytes)})
        expected.insert(expected.end(), ace.begin(), ace.end());

    // Has to exist before the parameters are generated, since it replaces the name lookup and
    // records each name asked for.
    NonEnglishAccountNames localized;
    SecPrmSt params{};
    ASSERT_EQ(generate_security_parameters(&params, table), 1) << GetLastError();
    EXPECT_EQ(usedDaclBytes(&params.sd), expected);
    // INVALID_HANDLE_VALUE asks for a section backed by the page file, and the null name keeps it
    // private to this test, so no existing object can supply its own DACL instead.
    tq::UniqueHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, &params.sa, PAGE_READWRITE, 0, 4096, nullptr));
    ASSERT_TRUE(static_cast<bool>(mapping)) << GetLastError();
    EXPECT_EQ(kernelObjectDaclBytes(mapping.get()), expected);
    // The section holds its own copy of the descriptor, so the ACL can be released while the
    // mapping is still open.
    EXPECT_EQ(after_proc_security_parameters(&params), 1);
    EXPECT_TRUE(localized.asked().empty());

    // Other names are still looked up by name.
    SetDaclTbl stackGroup[] = {entry(L"SYSTEM", 6), entry(L"LMO_ZEP_MNGIF", 6), entry(L"", 0)};
    EXPECT_EQ(generate_security_parameters(&params, stackGroup), 0);
    EXPECT_EQ(GetLastError(), 1332u); // ERROR_NONE_MAPPED
    // SYSTEM stands first in the table yet is absent here, so only the name that is not built in
    // reached the lookup.
    EXPECT_EQ(localized.asked(), std::vector<std::wstring>{L"LMO_ZEP_MNGIF"});
}

// The failing name comes second, after an entry that resolves. The null pointer afterwards shows
// that no partial list is left for the caller to release.
TEST(SecurityParameters, UnknownAccountFailsAndKeepsNoAcl) {
    SetDaclTbl table[] = {entry(L"SYSTEM", 6), entry(L"NoSuchGroupAnywhere", 4), entry(L"", 0)};
    SecPrmSt params{};
    EXPECT_EQ(generate_security_parameters(&params, table), 0);
    EXPECT_EQ(GetLastError(), 1332u); // ERROR_NONE_MAPPED
    EXPECT_EQ(params.dacl, nullptr);
}

TEST(SecurityParameters, NullArgumentsAreInvalid) {
    SecPrmSt params{};
    SetDaclTbl table[] = {entry(L"", 0)};
    EXPECT_EQ(generate_security_parameters(nullptr, table), 0);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    EXPECT_EQ(generate_security_parameters(&params, nullptr), 0);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    EXPECT_EQ(get_security_attributes(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    EXPECT_EQ(after_proc_security_parameters(nullptr), 0);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    // A null SID is an error only with a nonzero mask. With mask 0 the same null SID is the end
    // marker, which the empty table in the next test relies on.
    SetDaclSidTbl noSid[] = {{nullptr, 0x4}, {nullptr, 0}};
    EXPECT_EQ(generate_security_parameters_from_sid(&params, noSid), 0);
    EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    EXPECT_EQ(params.dacl, nullptr);
}

TEST(SecurityParameters, SidTableGrantsTheProcessUserReadOnly) {
    // The SID obtained here is handed back through ReleaseProcessSID at the end, after the last
    // table and comparison that use it.
    PSID sid = nullptr;
    ASSERT_EQ(GetProcessSID(&sid), 1);
    ASSERT_NE(sid, nullptr);
    EXPECT_TRUE(IsValidSid(sid));
    // The copy is the token's user.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // TOKEN_USER takes 16 bytes on x64 and the longest SID 68, so 256 bytes hold both. The SID
    // pointer refers into this buffer, which is why the token may be closed before the comparison.
    BYTE user[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, sid));

    // The second row names the same user with 0x2. It is neither added nor merged, so the mask
    // stays 0x4 and the size is 8 + 264 = 272.
    SetDaclSidTbl table[] = {{sid, 0x4}, {sid, 0x2}, {nullptr, 0}};
    SecPrmSt params{};
    ASSERT_EQ(generate_security_parameters_from_sid(&params, table), 1);
    expectUsableRecord(params, 272); // header and room for one entry
    DaclView dacl = daclOf(&params.sd);
    ASSERT_EQ(dacl.aces.size(), 1u) << describe(dacl); // only the first entry is used
    EXPECT_EQ(dacl.aces[0].type, 0);
    EXPECT_EQ(dacl.aces[0].flags, 0);
    EXPECT_EQ(dacl.aces[0].mask, 0x4u);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // GetAce returns a pointer into the ACL itself, so it is valid only until the parameters are
    // released below.
    ASSERT_TRUE(GetAce(params.dacl, 0, reinterpret_cast<void**>(&ace)));
    // SidStart is just the first DWORD of the SID, whose remaining bytes follow it in the entry;
    // its address therefore serves as the SID pointer.
    EXPECT_TRUE(EqualSid(&ace->SidStart, sid));
    EXPECT_EQ(after_proc_security_parameters(&params), 1);

    // An empty table still yields a present DACL. Without entries it grants nobody access, whereas
    // a null DACL would grant everyone full access.
    SetDaclSidTbl empty[] = {{nullptr, 0}};
    ASSERT_EQ(generate_security_parameters_from_sid(&params, empty), 1);
    EXPECT_TRUE(daclOf(&params.sd).present);
    EXPECT_TRUE(daclOf(&params.sd).aces.empty());
    EXPECT_EQ(after_proc_security_parameters(&params), 1);
    ReleaseProcessSID(sid);
    ReleaseProcessSID(nullptr); // only a notice
}

class SecurityParameterReports : public SandboxTest {
  protected:
    // Stops the log even when a fatal assertion ends the test before it reads the log itself.
    void TearDown() override { log_stop(); }
};

TEST_F(SecurityParameterReports, FailuresAreReportedUnderTheCalledOperation) {
    ASSERT_EQ(log_start(), 1);
    SetDaclTbl table[] = {entry(L"NoSuchGroupAnywhere", 4), entry(L"", 0)};
    SecPrmSt params{};
    EXPECT_EQ(generate_security_parameters(&params, table), 0);
    EXPECT_EQ(generate_security_parameters(nullptr, table), 0);
    EXPECT_EQ(generate_security_parameters(&params, nullptr), 0);
    // With both arguments null, only the record is reported, so it is checked before the table.
    EXPECT_EQ(generate_security_parameters_from_sid(nullptr, nullptr), 0);
    SetDaclSidTbl noSid[] = {{nullptr, 0x4}, {nullptr, 0}};
    EXPECT_EQ(generate_security_parameters_from_sid(&params, noSid), 0);
    EXPECT_EQ(get_security_attributes(nullptr), nullptr);
    EXPECT_EQ(after_proc_security_parameters(nullptr), 0);
    ReleaseProcessSID(nullptr);
    std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
    const std::string prefix = "[Error], FILE=lumoShmAccessPrvInfo, FUNC=";
    // One line for each of the eight failing calls above, in the same order. The lookup failure
    // carries the system error in its low digits: 0x534 is 1332, ERROR_NONE_MAPPED. Releasing a
    // null SID is logged as information, not as an error.
    const std::vector<std::string> expectedLines = {
        prefix +
            "generate_security_parameters, errorCode=0x1100fee100000534, LookupAccountName failed",
        prefix + "generate_security_parameters, errorCode=0x1100fe6120000016, "
                 "Invalid argument. pSecPrmSt=null",
        prefix + "generate_security_parameters, errorCode=0x1100fe6120000016, "
                 "Invalid argument. pSetDaclTbl=null",
        prefix + "generate_security_parameters_from_sid, errorCode=0x1100fe6120000016, "
                 "Invalid argument. pSecPrmSt=null",
        prefix + "generate_security_parameters_from_sid, errorCode=0x1100fe6120000016, "
                 "Invalid argument. pSid=null",
        prefix + "get_security_attributes, errorCode=0x1100fe6120000016, "
                 "Invalid argument. pSecPrmSt=null",
        prefix + "after_proc_security_parameters, errorCode=0x1100fe6120000016, "
                 "Invalid argument. pSecPrmSt=null",
        "[Info ], FILE=lumoShmAccessPrvInfo, FUNC=ReleaseProcessSID, errorCode=0x0000fe6120000016, "
        "pSid has been already released",
    };
    std::vector<std::string> seen;
    for (const std::string& line : log)
        seen.push_back(withoutTimeAndLine(line));
    // Comparing whole vectors also rules out extra lines, such as a second report of the same
    // failure from an inner step.
    EXPECT_EQ(seen, expectedLines);
}
