#include <gtest/gtest.h>

#include <windows.h>

#include <lmcons.h>
#include <sddl.h>

#include "access/com_uty.h"
#include "dacl_view.h"
#include "localized_accounts.h"
#include "util/win_handles.h"
#include "util_fixture.h"

using namespace tqtest;

namespace {

class ComUtyAccountTest : public UtilTest {};

std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return L"";
    tq::UniqueLocal owner(text);
    return text;
}

std::wstring currentUser() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    return GetUserNameW(name, &size) ? name : L"";
}

} // namespace

TEST_F(ComUtyAccountTest, UsersAndGroups) {
    const std::wstring me = currentUser();
    ASSERT_FALSE(me.empty());
    EXPECT_TRUE(CComUty::isUserExist(me));
    EXPECT_FALSE(CComUty::isUserExist(L"tq_no_such_user"));
    EXPECT_TRUE(CComUty::isGroupExist(L"Users"));
    const std::vector<LoggedEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].tag, L"[_INFO]");
    EXPECT_EQ(entries[0].message, L"User [" + me + L"] is already exist.");
    EXPECT_EQ(entries[1].tag, L"[_WARN]");
    EXPECT_EQ(entries[1].message, L"User [tq_no_such_user] is not exist.");
    EXPECT_EQ(entries[2].message, L"Group [Users] is already exist.");
}

TEST_F(ComUtyAccountTest, AccountSidsGrowFromAnySize) {
    struct Case {
        const wchar_t* name;
        const wchar_t* sid;
    };
    const Case cases[] = {
        {L"SYSTEM", L"S-1-5-18"},
        {L"Administrators", L"S-1-5-32-544"},
        {L"Users", L"S-1-5-32-545"},
    };
    for (const Case& c : cases) {
        for (DWORD firstSize : {0u, 4u, 128u}) {
            PSID sid = nullptr;
            DWORD size = firstSize;
            ASSERT_TRUE(CComUty::getAccountSid(c.name, &sid, size)) << narrow(c.name);
            EXPECT_EQ(sidText(sid), c.sid);
            EXPECT_EQ(size, GetLengthSid(sid)) << narrow(c.name) << " from " << firstSize;
            EXPECT_TRUE(CComUty::heapFree(&sid));
        }
        PSID sid = nullptr;
        ASSERT_TRUE(CComUty::getAccountSid(c.name, &sid)); // tries 128 bytes first
        EXPECT_EQ(sidText(sid), c.sid);
        EXPECT_TRUE(CComUty::heapFree(&sid));
    }
    EXPECT_TRUE(problems().empty()) << describe(problems());
}

TEST_F(ComUtyAccountTest, UnknownAccountIsAWarning) {
    PSID sid = nullptr;
    ASSERT_TRUE(CComUty::heapAllock(16, &sid)); // released before the look-up
    DWORD size = 64;
    EXPECT_FALSE(CComUty::getAccountSid(L"LMO_ALL", &sid, size));
    EXPECT_EQ(sid, nullptr);
    EXPECT_EQ(size, 0u);
    const std::vector<LoggedEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tag, L"[_WARN]");
    EXPECT_EQ(entries[0].message,
              L"LookupAccountName(LMO_ALL) WARN (" + errorText(ERROR_NONE_MAPPED) + L")");
}

TEST_F(ComUtyAccountTest, FailedFirstAllocationGivesSizeZero) {
    DWORD size = 128;
    EXPECT_FALSE(CComUty::getAccountSid(L"SYSTEM", nullptr, size)); // no slot to allocate into
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(problems(), std::vector<std::wstring>{L"heapAllock() Error"}) << describe(problems());
}

TEST_F(ComUtyAccountTest, ComputerSidAndNames) {
    PSID sid = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(CComUty::getComputerSid(&sid, size));
    ASSERT_NE(sid, nullptr);
    EXPECT_TRUE(IsValidSid(sid));
    EXPECT_EQ(size, GetLengthSid(sid));
    EXPECT_TRUE(CComUty::heapFree(&sid));

    wchar_t expected[MAX_PATH] = {};
    DWORD chars = MAX_PATH;
    ASSERT_TRUE(GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, expected, &chars));
    std::wstring fqdn = L"unchanged";
    EXPECT_TRUE(CComUty::getComputerFqdn(fqdn));
    EXPECT_EQ(fqdn, expected);
    std::string host;
    EXPECT_TRUE(CComUty::getHostName(host));
    EXPECT_EQ(host, narrow(expected));
    EXPECT_TRUE(problems().empty()) << describe(problems());
}

// On a Windows in another language the English names are unknown; built-in
// accounts are found all the same, without a look-up by name, and with the
// caller's size rules. Other names are still looked up by name.
TEST_F(ComUtyAccountTest, BuiltinAccountsNeedNoEnglishNames) {
    struct Case {
        const wchar_t* name;
        const wchar_t* sid;
    };
    const Case cases[] = {
        {L"SYSTEM", L"S-1-5-18"},
        {L"nt authority\\system", L"S-1-5-18"},
        {L"LOCAL SERVICE", L"S-1-5-19"},
        {L"NT AUTHORITY\\NETWORK SERVICE", L"S-1-5-20"},
        {L"Authenticated Users", L"S-1-5-11"},
        {L"Administrators", L"S-1-5-32-544"},
        {L"BUILTIN\\Users", L"S-1-5-32-545"},
        {L"users", L"S-1-5-32-545"},
        {L"Guests", L"S-1-5-32-546"},
        {L"Everyone", L"S-1-1-0"},
        // A service's SID follows from its name, installed or not.
        {L"NT SERVICE\\TrustedInstaller",
         L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
        {L"nt service\\trustedinstaller",
         L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
        {L"NT SERVICE\\TqzepStack",
         L"S-1-5-80-4165301358-3521335866-3427624095-3588482794-3504329608"},
    };
    NonEnglishAccountNames localized;
    for (const Case& c : cases) {
        for (DWORD firstSize : {0u, 4u, 128u}) {
            PSID sid = nullptr;
            DWORD size = firstSize;
            ASSERT_TRUE(CComUty::getAccountSid(c.name, &sid, size)) << narrow(c.name);
            EXPECT_EQ(sidText(sid), c.sid) << narrow(c.name);
            EXPECT_EQ(size, GetLengthSid(sid)) << narrow(c.name) << " from " << firstSize;
            EXPECT_TRUE(CComUty::heapFree(&sid));
        }
    }
    EXPECT_TRUE(localized.asked().empty()) << describe(localized.asked());
    EXPECT_TRUE(problems().empty()) << describe(problems());

    const std::wstring me = currentUser();
    PSID sid = nullptr;
    ASSERT_TRUE(CComUty::getAccountSid(me, &sid));
    EXPECT_EQ(sidText(sid), processUserSid());
    EXPECT_TRUE(CComUty::heapFree(&sid));
    EXPECT_FALSE(CComUty::getAccountSid(L"LMO_ZEP_MNGIF", &sid));
    EXPECT_EQ(localized.asked(), (std::vector<std::wstring>{me, L"LMO_ZEP_MNGIF"}));
    EXPECT_EQ(problems(), std::vector<std::wstring>{L"LookupAccountName(LMO_ZEP_MNGIF) WARN (" +
                                                    errorText(ERROR_NONE_MAPPED) + L")"});
}
