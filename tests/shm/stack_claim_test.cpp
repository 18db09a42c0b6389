// The stack's claim file, as creation leaves it, and claim files that
// creation refuses before it touches anything of the area: another account's
// file (owners through the owner seam, which Wine cannot set) or a link at
// the claim file's name.
#include "area_fixture.h"

#include "shm/attachment_state.h"
#include "support/foreign_owner.h"
#include "support/links.h"

using namespace tqtest;

namespace {

constexpr wchar_t kClaimFileName[] = L"zep_stack.claim";

class StackClaim : public AreaTest {
  protected:
    std::wstring claimFile() { return sandbox.dataFolder() + L"\\" + kClaimFileName; }
};

// Only the accounts a stack runs as may open the claim file: no reader can
// hold it, lock it or keep it open. (Under Wine a file's rights show as its
// Unix mode: what matters is that no ordinary account is granted any.)
TEST_F(StackClaim, TheClaimFileIsTheStacks) {
    ASSERT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
    const DaclView claim = fileDacl(claimFile());
    EXPECT_TRUE(claim.present);
    for (const AceView& ace : claim.aces)
        for (const wchar_t* ordinary : {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"})
            EXPECT_NE(ace.sid, ordinary) << "the claim file grants an ordinary account";
    ASSERT_EQ(detach_softlumoip_info_area(), 1);
    // Let go: the next stack takes it.
    EXPECT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
    ASSERT_EQ(detach_softlumoip_info_area(), 1);
}

TEST_F(StackClaim, ARefusedClaimFileStopsTheStartBeforeTheAreaIsTouched) {
    struct Case {
        const char* what;
        bool link;     // a link at the claim file's name, else another account's file
        DWORD refusal; // the creation's last error
    };
    const Case cases[] = {
        {"another account's claim file", false, 0x20000123},
        {"a link at the claim file's name", true, 0x20000122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> area = defaultArea();
        setPayload32(area, 65, 7);
        writeArea(area);
        const std::wstring target = sandbox.root() + L"\\elsewhere.bin";
        PlantedLinks links;
        ForeignOwners owners;
        if (c.link) {
            writeFileBytes(target, {1, 2, 3});
            links.symbolic(target, claimFile());
        } else {
            writeFileBytes(claimFile(), {1, 2, 3});
            owners.own(claimFile());
        }
        const FileSnapshot planted = snapshotFile(c.link ? target : claimFile());
        const FileSnapshot backing = snapshotFile(sandbox.backingFile());
        EXPECT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 0);
        EXPECT_EQ(GetLastError(), c.refusal);
        EXPECT_EQ(snapshotFile(c.link ? target : claimFile()), planted);
        EXPECT_EQ(snapshotFile(sandbox.backingFile()), backing);
        EXPECT_FALSE(sharedMappingExists());
        EXPECT_EQ(g_shm.stack_claim, nullptr);
        if (c.link)
            links.remove(claimFile());
        else
            DeleteFileW(claimFile().c_str());
    }
    // Beside them: a claim file this same account left is the stack's.
    writeFileBytes(claimFile(), {1, 2, 3});
    EXPECT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
    ASSERT_EQ(detach_softlumoip_info_area(), 1);
}

} // namespace
