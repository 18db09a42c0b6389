#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "log/log_report.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "support/log_files.h"

namespace {

SetDaclTbl entry(const wchar_t* name, DWORD mask) {
    SetDaclTbl e{};
    wcsncpy(e.account_name, name, 511);
    e.access_mask = mask;
    return e;
}

DWORD aceCount(const SecPrmSt& p) {
    ACL_SIZE_INFORMATION info{};
    GetAclInformation(p.dacl, &info, sizeof info, AclSizeInformation);
    return info.AceCount;
}

} // namespace

TEST(SecurityParameters, AccountTableEndsAtMaskZeroAndUsesAtMostFive) {
    struct Case {
        std::vector<SetDaclTbl> table;
        DWORD aces;
    } cases[] = {
        {{entry(L"SYSTEM", 0), entry(L"Users", 4)}, 0},
        {{entry(L"SYSTEM", 0x00030006), entry(L"Users", 4), entry(L"", 0)}, 2},
        {{entry(L"SYSTEM", 6), entry(L"Administrators", 6), entry(L"Users", 4), entry(L"SYSTEM", 4),
          entry(L"Users", 4), entry(L"Administrators", 4), entry(L"", 0)},
         5},
    };
    for (const Case& c : cases) {
        SecPrmSt params{};
        ASSERT_EQ(generate_security_parameters(&params, c.table.data()), 1);
        EXPECT_EQ(aceCount(params), c.aces);
        EXPECT_EQ(get_security_attributes(&params), &params.sa);
        EXPECT_EQ(params.sa.lpSecurityDescriptor, &params.sd);
        EXPECT_TRUE(params.sa.bInheritHandle);
        EXPECT_EQ(after_proc_security_parameters(&params), 1);
        EXPECT_EQ(params.dacl, nullptr);
    }
}

TEST(SecurityParameters, UnknownAccountFailsAndKeepsNoAcl) {
    SetDaclTbl table[] = {entry(L"SYSTEM", 6), entry(L"NoSuchGroupAnywhere", 4), entry(L"", 0)};
    SecPrmSt params{};
    EXPECT_EQ(generate_security_parameters(&params, table), 0);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(params.dacl, nullptr);
}

TEST(SecurityParameters, NullArgumentsAreInvalid) {
    SecPrmSt params{};
    SetDaclTbl table[] = {entry(L"", 0)};
    EXPECT_EQ(generate_security_parameters(nullptr, table), 0);
    EXPECT_EQ(GetLastError(), kShmErrInvalidArgument);
    EXPECT_EQ(generate_security_parameters(&params, nullptr), 0);
    EXPECT_EQ(GetLastError(), kShmErrInvalidArgument);
    EXPECT_EQ(get_security_attributes(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), kShmErrInvalidArgument);
    EXPECT_EQ(after_proc_security_parameters(nullptr), 0);
    EXPECT_EQ(GetLastError(), kShmErrInvalidArgument);
    SetDaclSidTbl noSid[] = {{nullptr, FILE_MAP_READ}, {nullptr, 0}};
    EXPECT_EQ(generate_security_parameters_from_sid(&params, noSid), 0);
    EXPECT_EQ(GetLastError(), kShmErrInvalidArgument);
    EXPECT_EQ(params.dacl, nullptr);
}

TEST(SecurityParameters, ProcessSidGivesOneEntryForTheUser) {
    PSID sid = nullptr;
    ASSERT_EQ(GetProcessSID(&sid), 1);
    ASSERT_NE(sid, nullptr);
    EXPECT_TRUE(IsValidSid(sid));
    SetDaclSidTbl table[] = {{sid, FILE_MAP_READ}, {nullptr, 0}};
    SecPrmSt params{};
    ASSERT_EQ(generate_security_parameters_from_sid(&params, table), 1);
    EXPECT_EQ(aceCount(params), 1u);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(params.dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_MAP_READ));
    EXPECT_TRUE(EqualSid(&ace->SidStart, sid));
    EXPECT_EQ(after_proc_security_parameters(&params), 1);
    ReleaseProcessSID(sid);
    ReleaseProcessSID(nullptr); // only a notice
}

class SecurityParameterReports : public tqtest::SandboxTest {
protected:
    void TearDown() override { log_stop(); }
};

TEST_F(SecurityParameterReports, FailuresAreReportedUnderTheCalledOperation) {
    ASSERT_EQ(log_start(), 1);
    SetDaclTbl table[] = {entry(L"NoSuchGroupAnywhere", 4), entry(L"", 0)};
    SecPrmSt params{};
    EXPECT_EQ(generate_security_parameters(&params, table), 0);
    EXPECT_EQ(generate_security_parameters(nullptr, table), 0);
    EXPECT_EQ(generate_security_parameters_from_sid(nullptr, nullptr), 0);
    EXPECT_EQ(get_security_attributes(nullptr), nullptr);
    EXPECT_EQ(after_proc_security_parameters(nullptr), 0);
    std::vector<std::string> log = tqtest::stopLoggingAndReadLog(sandbox);
    const char* const nullRecordReporters[] = {
        "generate_security_parameters", "generate_security_parameters_from_sid",
        "get_security_attributes", "after_proc_security_parameters"};
    std::vector<std::string> nullRecord = tqtest::linesWith(log, "Invalid argument. pSecPrmSt=null");
    ASSERT_EQ(nullRecord.size(), 4u);
    for (size_t i = 0; i < nullRecord.size(); ++i) {
        EXPECT_NE(nullRecord[i].find(std::string("FUNC=") + nullRecordReporters[i] + ", LINE="),
                  std::string::npos)
            << nullRecord[i];
        EXPECT_NE(nullRecord[i].find("errorCode=0x1100fe6120000016"), std::string::npos)
            << nullRecord[i];
    }
    std::vector<std::string> lookup = tqtest::linesWith(log, "LookupAccountName failed");
    ASSERT_EQ(lookup.size(), 1u);
    EXPECT_NE(lookup[0].find("FUNC=generate_security_parameters, LINE="), std::string::npos)
        << lookup[0];
}
