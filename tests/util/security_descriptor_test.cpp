// The descriptor builder: tables of grants in, the descriptor read back with
// the system's own ACL and descriptor calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "access/dacl_view.h"
#include "access/util_fixture.h"
#include "util/security_descriptor.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

// A SID made from its text, owned while it lives.
class Sid {
  public:
    explicit Sid(const wchar_t* text) {
        PSID made = nullptr;
        EXPECT_TRUE(ConvertStringSidToSidW(text, &made)) << GetLastError();
        owner_.reset(made);
    }
    PSID get() const { return owner_.get(); }

  private:
    tq::UniqueLocal owner_;
};

std::wstring textOf(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return L"";
    tq::UniqueLocal owner(text);
    return text;
}

// The entries of an ACL, through GetAclInformation and GetAce.
std::vector<AceView> acesOf(PACL acl) {
    ACL_SIZE_INFORMATION size{};
    EXPECT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
    std::vector<AceView> aces;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        EXPECT_TRUE(GetAce(acl, i, &ace));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        aces.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                        textOf(const_cast<DWORD*>(&allowed->SidStart))});
    }
    return aces;
}

struct ReadBack {
    bool present = false;
    WORD aclSize = 0;
    std::vector<AceView> aces;
    bool isProtected = false;
    std::wstring owner; // "" when none
};

ReadBack readBack(PSECURITY_DESCRIPTOR descriptor) {
    ReadBack seen;
    BOOL present = FALSE;
    BOOL defaulted = TRUE;
    PACL acl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    EXPECT_FALSE(defaulted);
    seen.present = present && acl != nullptr;
    if (seen.present) {
        seen.aclSize = acl->AclSize;
        seen.aces = acesOf(acl);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_EQ(revision, 1u);
    seen.isProtected = (control & SE_DACL_PROTECTED) != 0;
    PSID owner = nullptr;
    BOOL ownerDefaulted = TRUE;
    EXPECT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted));
    seen.owner = textOf(owner);
    return seen;
}

// Names known to this look-up, and the names it was asked, in order.
class TestLookUp : public tq::AccountLookUp {
  public:
    PSID sid_of(const wchar_t* account) override {
        asked.push_back(account);
        const std::wstring name = account;
        const wchar_t* text = name == L"SYSTEM"  ? L"S-1-5-18"
                              : name == L"Users" ? L"S-1-5-32-545"
                                                 : nullptr;
        if (text == nullptr) {
            SetLastError(ERROR_NONE_MAPPED);
            return nullptr;
        }
        PSID made = nullptr;
        ConvertStringSidToSidW(text, &made);
        sid_.reset(made);
        return sid_.get();
    }
    std::vector<std::wstring> asked;

  private:
    tq::UniqueLocal sid_;
};

// ACL blocks of LocalAlloc, counted.
struct CountedBlocks {
    static void* allocate(DWORD size) {
        ++allocated;
        return LocalAlloc(LPTR, size);
    }
    static void release(void* block) {
        ++released;
        LocalFree(block);
    }
    static void* refuse(DWORD) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    static int allocated;
    static int released;
};
int CountedBlocks::allocated = 0;
int CountedBlocks::released = 0;
const tq::AclBlocks kCountedBlocks = {&CountedBlocks::allocate, &CountedBlocks::release};

class SecurityDescriptorTest : public UtilTest {
  protected:
    Sid system{L"S-1-5-18"};
    Sid users{L"S-1-5-32-545"};
    Sid creatorOwner{L"S-1-3-0"};
    Sid administrators{L"S-1-5-32-544"};
};

} // namespace

TEST_F(SecurityDescriptorTest, TablesGiveTheirEntriesInOrderWithTheirFlagsProtectionAndOwner) {
    const tq::AceGrant folderGrants[] = {
        {system.get(), nullptr, 0x001F01FF, 3},
        {users.get(), nullptr, 0x00000002, 0},
        {creatorOwner.get(), nullptr, 0x001301BF, 9},
    };
    const tq::AceGrant accountGrants[] = {
        {nullptr, L"SYSTEM", 0x00030006, 0},
        {nullptr, L"Users", 0x00000004, 0},
        {users.get(), nullptr, 0x00020000, 0},
    };
    struct Case {
        const char* what;
        tq::DescriptorTable table;
        ReadBack expected;
    } cases[] = {
        {"SIDs, the entries' own room, not protected, no owner",
         {folderGrants, 3, tq::acl_room(folderGrants, 3), false, nullptr},
         {true,
          8 + 20 + 24 + 20,
          {{0, 3, 0x001F01FF, L"S-1-5-18"},
           {0, 0, 0x00000002, L"S-1-5-32-545"},
           {0, 9, 0x001301BF, L"S-1-3-0"}},
          false,
          L""}},
        {"accounts looked up, a fixed room, protected, owned",
         {accountGrants, 3, 1328, true, administrators.get()},
         {true,
          1328,
          {{0, 0, 0x00030006, L"S-1-5-18"},
           {0, 0, 0x00000004, L"S-1-5-32-545"},
           {0, 0, 0x00020000, L"S-1-5-32-545"}},
          true,
          L"S-1-5-32-544"}},
        {"no grants: an empty DACL",
         {nullptr, 0, 272, false, nullptr},
         {true, 272, {}, false, L""}},
    };
    for (const Case& c : cases) {
        TestLookUp lookUp;
        tq::SecurityDescriptor descriptor;
        ASSERT_EQ(descriptor.build(c.table, &lookUp), tq::DescriptorStep::kBuilt)
            << c.what << " " << GetLastError();
        const ReadBack seen = readBack(descriptor.get());
        EXPECT_TRUE(seen.present) << c.what;
        EXPECT_EQ(seen.aclSize, c.expected.aclSize) << c.what;
        EXPECT_EQ(seen.aces, c.expected.aces) << c.what;
        EXPECT_EQ(seen.isProtected, c.expected.isProtected) << c.what;
        EXPECT_EQ(seen.owner, c.expected.owner) << c.what;
        EXPECT_EQ(descriptor.dacl(), descriptor.get()->Dacl) << c.what;
        const std::vector<std::wstring> asked = c.table.grants == accountGrants
                                                    ? std::vector<std::wstring>{L"SYSTEM", L"Users"}
                                                    : std::vector<std::wstring>{};
        EXPECT_EQ(lookUp.asked, asked) << c.what;
    }
}

TEST_F(SecurityDescriptorTest, RoomIsTheHeaderAndEachGrantsEntries) {
    const tq::AceGrant grants[] = {
        {system.get(), nullptr, 1, 0},
        {users.get(), nullptr, 1, 0},
    };
    EXPECT_EQ(tq::acl_room(grants, 2), 8u + 20u + 24u);
    EXPECT_EQ(tq::acl_room(grants, 2, 2), 8u + 2u * 20u + 2u * 24u);
    EXPECT_EQ(tq::acl_room(grants, 0), 8u);
}

// An object made with the descriptor carries its DACL.
TEST_F(SecurityDescriptorTest, AnEventMadeWithTheAttributesCarriesTheEntries) {
    const tq::AceGrant grants[] = {
        {system.get(), nullptr, 0x001F0003, 0},
        {administrators.get(), nullptr, 0x00100002, 0},
    };
    tq::SecurityDescriptor descriptor;
    ASSERT_EQ(descriptor.build({grants, 2, tq::acl_room(grants, 2), true, nullptr}),
              tq::DescriptorStep::kBuilt);
    SECURITY_ATTRIBUTES* attributes = descriptor.attributes();
    EXPECT_EQ(attributes->nLength, 24u);
    EXPECT_EQ(attributes->lpSecurityDescriptor, descriptor.get());
    EXPECT_EQ(attributes->bInheritHandle, FALSE);
    EXPECT_EQ(descriptor.attributes(TRUE)->bInheritHandle, TRUE);

    tq::UniqueHandle event(CreateEventW(descriptor.attributes(), TRUE, FALSE, nullptr));
    ASSERT_TRUE(static_cast<bool>(event)) << GetLastError();
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    ASSERT_EQ(GetSecurityInfo(event.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &read),
              static_cast<DWORD>(ERROR_SUCCESS));
    tq::UniqueLocal readOwner(read);
    EXPECT_EQ(acesOf(acl), (std::vector<AceView>{{0, 0, 0x001F0003, L"S-1-5-18"},
                                                 {0, 0, 0x00100002, L"S-1-5-32-544"}}));
}

TEST_F(SecurityDescriptorTest, AFailedStepIsNamedWithItsLastError) {
    const tq::AceGrant two[] = {
        {system.get(), nullptr, 1, 0},
        {users.get(), nullptr, 1, 0},
    };
    const tq::AceGrant unknown[] = {
        {system.get(), nullptr, 1, 0},
        {nullptr, L"LMO_ZEP_MNGIF", 1, 0},
    };
    const tq::AceGrant named[] = {{nullptr, L"SYSTEM", 1, 0}};
    struct Case {
        const char* what;
        tq::DescriptorTable table;
        bool withLookUp;
        tq::DescriptorStep step;
        DWORD error;
    } cases[] = {
        {"an unknown account",
         {unknown, 2, 1328, false, nullptr},
         true,
         tq::DescriptorStep::kLookUpAccount,
         1332},
        {"an account and no look-up",
         {named, 1, 1328, false, nullptr},
         false,
         tq::DescriptorStep::kLookUpAccount,
         87},
        {"no room for the second entry",
         {two, 2, 8 + 20, false, nullptr},
         true,
         tq::DescriptorStep::kAddAce,
         1344},
        {"less than an ACL header",
         {two, 2, 4, false, nullptr},
         true,
         tq::DescriptorStep::kInitializeAcl,
         122},
    };
    for (const Case& c : cases) {
        TestLookUp lookUp;
        tq::DescriptorStep failed = tq::DescriptorStep::kBuilt;
        {
            tq::SecurityDescriptor descriptor;
            failed = descriptor.build(c.table, c.withLookUp ? &lookUp : nullptr);
        } // the error outlives the descriptor's release
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(failed, c.step) << c.what;
    }

    const tq::AclBlocks refusing = {&CountedBlocks::refuse, &CountedBlocks::release};
    tq::SecurityDescriptor descriptor(refusing);
    EXPECT_EQ(descriptor.build({two, 2, 1328, false, nullptr}), tq::DescriptorStep::kAllocateAcl);
    EXPECT_EQ(GetLastError(), 8u); // ERROR_NOT_ENOUGH_MEMORY
}

TEST_F(SecurityDescriptorTest, TheAclBlockIsReleasedOnceOrHandedOver) {
    const tq::AceGrant grants[] = {{system.get(), nullptr, 1, 0}};
    const tq::AceGrant unknown[] = {{nullptr, L"LMO_ALL", 1, 0}};
    CountedBlocks::allocated = 0;
    CountedBlocks::released = 0;
    {
        tq::SecurityDescriptor descriptor(kCountedBlocks);
        ASSERT_EQ(descriptor.build({grants, 1, 28, false, nullptr}), tq::DescriptorStep::kBuilt);
        // Built again: the first block goes at once.
        ASSERT_EQ(descriptor.build({grants, 1, 28, false, nullptr}), tq::DescriptorStep::kBuilt);
        EXPECT_EQ(CountedBlocks::released, 1);
    }
    EXPECT_EQ(CountedBlocks::allocated, 2);
    EXPECT_EQ(CountedBlocks::released, 2);
    {
        TestLookUp lookUp;
        tq::SecurityDescriptor descriptor(kCountedBlocks);
        EXPECT_EQ(descriptor.build({unknown, 1, 28, false, nullptr}, &lookUp),
                  tq::DescriptorStep::kLookUpAccount);
    }
    EXPECT_EQ(CountedBlocks::allocated, 3);
    EXPECT_EQ(CountedBlocks::released, 3);

    void* handed = nullptr;
    {
        tq::SecurityDescriptor descriptor(kCountedBlocks);
        ASSERT_EQ(descriptor.build({grants, 1, 28, false, nullptr}), tq::DescriptorStep::kBuilt);
        handed = descriptor.release_acl();
        EXPECT_EQ(descriptor.dacl(), nullptr);
        EXPECT_EQ(static_cast<PACL>(handed)->AclSize, 28);
        EXPECT_EQ(static_cast<PACL>(handed)->AceCount, 1);
    }
    EXPECT_EQ(CountedBlocks::released, 3);
    EXPECT_EQ(LocalFree(handed), nullptr);
}
