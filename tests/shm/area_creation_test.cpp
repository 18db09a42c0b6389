#include "area_fixture.h"

#include "access/dacl_view.h"
#include "access/localized_accounts.h"
#include "shm/area_creation.h"
#include "shm/attachment_state.h"
#include "support/child_process.h"
#include "support/folder_creations.h"
#include "support/links.h"
#include "support/log_files.h"
#include "tools/common/stack_options.h"

using namespace tqtest;

namespace {

// The simulator's accounts: ones every Windows machine has, standing in for
// the stack's groups.
class CreationTest : public AreaTest {
  protected:
    CreationTest() {
        std::vector<StackAccount> accounts;
        std::wstring error;
        EXPECT_TRUE(parseAccounts(L"SYSTEM:rw,Administrators:rw,Users:r", accounts, error));
        tables_ = std::make_unique<StackAccountTables>(accounts);
    }
    int create() { return initialize_softlumoip_info_area_for(tables_->tables()); }

    std::unique_ptr<StackAccountTables> tables_;
};

} // namespace

// The file's DACL as written at the grant's seam (Wine keeps none on files),
// the mapping's as the object itself reports it.
TEST_F(CreationTest, GrantsTheAccountsTheirRightsOnFileAndMapping) {
    FileSecurityRecorder recorder;
    ASSERT_EQ(create(), 1);
    ASSERT_EQ(recorder.writes().size(), 1u);
    const FileSecurityRecorder::Write& write = recorder.writes()[0];
    EXPECT_EQ(write.path, sandbox.backingFile());
    EXPECT_EQ(write.information, 4u); // DACL_SECURITY_INFORMATION
    expectDacl(write.dacl(), true,
               {{0, 3, 0x0013019F, L"S-1-5-18"},
                {0, 3, 0x0013019F, L"S-1-5-32-544"},
                {0, 3, 0x00120089, L"S-1-5-32-545"}});

    expectMappingOfTheSimulatorsAccounts();
}

// Where Windows speaks another language and the English names of the
// built-in accounts are unknown, creation still makes the area, and the file
// and the mapping carry the same DACLs, byte for byte.
TEST_F(CreationTest, BuiltinAccountsNeedNoEnglishNames) {
    std::vector<BYTE> fileDacl = aclHeaderBytes(8 + 20 + 24 + 24, 3);
    std::vector<BYTE> mappingDacl = aclHeaderBytes(1328, 3);
    for (const std::vector<BYTE>& ace : {allowedAceBytes(3, 0x0013019F, kSystemSidBytes),
                                         allowedAceBytes(3, 0x0013019F, kAdministratorsSidBytes),
                                         allowedAceBytes(3, 0x00120089, kUsersSidBytes)})
        fileDacl.insert(fileDacl.end(), ace.begin(), ace.end());
    for (const std::vector<BYTE>& ace : {allowedAceBytes(0, 0x00030006, kSystemSidBytes),
                                         allowedAceBytes(0, 0x00030006, kAdministratorsSidBytes),
                                         allowedAceBytes(0, 0x00000004, kUsersSidBytes)})
        mappingDacl.insert(mappingDacl.end(), ace.begin(), ace.end());

    NonEnglishAccountNames localized;
    FileSecurityRecorder recorder;
    ASSERT_EQ(create(), 1);
    ASSERT_EQ(recorder.writes().size(), 1u);
    EXPECT_EQ(recorder.writes()[0].path, sandbox.backingFile());
    EXPECT_EQ(usedDaclBytes(const_cast<BYTE*>(recorder.writes()[0].descriptor.data())), fileDacl);
    tq::UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, expected::kSharedMappingName));
    ASSERT_TRUE(static_cast<bool>(mapping));
    EXPECT_EQ(kernelObjectDaclBytes(mapping.get()), mappingDacl);
    EXPECT_EQ(readRecord32(0), 1u);
    EXPECT_TRUE(localized.asked().empty());
}

// The stack's own tables: its built-in accounts pass, its groups are looked
// up by name and are missing here, as on a machine without the stack.
TEST_F(AreaTest, StackGroupsAreLookedUpByNameWhereBuiltinNamesAreNotEnglish) {
    NonEnglishAccountNames localized;
    EXPECT_EQ(initialize_softlumoip_info_area(), 0);
    // Once for the data folder the creation makes, once for the file's grant.
    EXPECT_EQ(localized.asked(), (std::vector<std::wstring>{L"LMO_ZEP_MNGIF", L"LMO_ZEP_MNGIF"}));
    std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
    EXPECT_FALSE(linesWith(log, "LookupAccountName(LMO_ZEP_MNGIF) WARN").empty());
    EXPECT_TRUE(linesWith(log, "LookupAccountName(SYSTEM)").empty());
    EXPECT_FALSE(sharedMappingExists());
}

// The grant fails before the file is emptied: an earlier run's area keeps
// its bytes, time stamps and size.
TEST_F(AreaTest, StackGroupsMissingLeaveTheFileAsItWasAndNoMapping) {
    writeDefaultArea(); // left by an earlier run
    const FileSnapshot before = snapshotFile(sandbox.backingFile());
    // The grant's entries start logging; measure with the logger stopped, and
    // after a first call, which may leave lasting objects of the system's own.
    EXPECT_EQ(initialize_softlumoip_info_area(), 0); // LMO_ZEP_MNGIF and LMO_ALL do not exist here
    log_stop();
    unsigned handlesBefore = openHandleCount();
    EXPECT_EQ(initialize_softlumoip_info_area(), 0);
    std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
    EXPECT_EQ(openHandleCount(), handlesBefore);
    EXPECT_FALSE(sharedMappingExists());
    EXPECT_EQ(snapshotFile(sandbox.backingFile()), before);
    EXPECT_EQ(g_shm.shm_file, nullptr);
    EXPECT_EQ(g_shm.shm_mapping, nullptr);
    EXPECT_EQ(g_shm.shm_base, nullptr);
    // The grant's chain reaches the main log, then the creation's own line.
    EXPECT_FALSE(linesWith(log, "LookupAccountName(LMO_ZEP_MNGIF) WARN").empty());
    EXPECT_FALSE(linesWith(log, "FUNC=initialize_softlumoip_info_area").empty());
    std::vector<std::string> refused = linesWith(log, "Could not grant access right to a file");
    ASSERT_EQ(refused.size(), 2u); // one per call
    EXPECT_NE(
        refused[0].find("[Error], FILE=lumoShmAccessPrvInfo, FUNC=initialize_softlumoip_info_area"),
        std::string::npos)
        << refused[0];
}

TEST_F(CreationTest, CreationMakesTheFolderChainAndTheDefaultArea) {
    ASSERT_FALSE(fileExists(sandbox.dataFolder()));
    ASSERT_EQ(create(), 1);
    EXPECT_TRUE(sharedMappingExists());
    EXPECT_EQ(can_access_shm(expected::kModeWritable), 1);
    EXPECT_EQ(readRecord32(0), 1u);
    EXPECT_EQ(readRecord32(64), 0u);
    EXPECT_EQ(readFileBytes(sandbox.backingFile()), defaultArea());
    EXPECT_EQ(narrow(spelledOnDisk(sandbox.allUsersProfile(), sandbox.backingFile())),
              narrow(sandbox.backingFile()));
}

// The folders the creation makes itself get the install step's protected
// rights (seen through the folder creation's seam: Wine keeps no DACL of a
// folder), never C:\ProgramData's inherited "Users: create files and
// folders": the trunk below the stack's folder, and the data folder with the
// file's other accounts (here Guests, a reader).
TEST_F(CreationTest, TheFoldersItMakesCarryTheInstallStepsProtectedRights) {
    std::vector<StackAccount> accounts;
    std::wstring error;
    ASSERT_TRUE(parseAccounts(L"SYSTEM:rw,Administrators:rw,Guests:r,Users:r", accounts, error));
    StackAccountTables tables(accounts);
    deleteTree(sandbox.allUsersProfile() +
               L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core");
    FolderCreations made;
    ASSERT_EQ(initialize_softlumoip_info_area_for(tables.tables()), 1);
    const std::wstring stack =
        sandbox.allUsersProfile() + L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack";
    const std::vector<CreatedFolder> folders = made.folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].path, stack + L"\\Core");
    EXPECT_EQ(folders[1].path, stack + L"\\Core\\Data");
    for (const CreatedFolder& folder : folders)
        EXPECT_TRUE(folder.isProtected) << narrow(folder.path);
    EXPECT_EQ(folders[0].aces, (std::vector<std::string>{
                                   "3 0x001F01FF S-1-5-18",     // SYSTEM
                                   "3 0x001F01FF S-1-5-32-544", // Administrators
                                   "3 0x001200A9 S-1-5-32-545", // Users: read and execute
                               }));
    EXPECT_EQ(folders[1].aces, (std::vector<std::string>{
                                   "3 0x001F01FF S-1-5-18",
                                   "3 0x001F01FF S-1-5-32-544",
                                   "3 0x00120089 S-1-5-32-546", // Guests: the file's read rights
                                   "3 0x001200A9 S-1-5-32-545",
                               }));
}

TEST_F(CreationTest, ReaderInAnotherProcessUsesTheSharedMapping) {
    ASSERT_EQ(create(), 1);
    uint32_t value = 42;
    ASSERT_EQ(write_data_to_softlumoip_info_area(7, &value, 4, 50), 4u);
    ChildProcess reader(siblingProgram(L"shm_peer.exe"), L"read32 7");
    EXPECT_EQ(reader.wait(), 42);
}

TEST_F(CreationTest, CreatorStaysWritable) {
    ASSERT_EQ(create(), 1);
    EXPECT_EQ(attach_softlumoip_info_area_writable(), 1); // "Already attached" notice
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    EXPECT_EQ(GetLastError(), expected::kAlreadyAttached);
    EXPECT_EQ(set_lumo_state_softlumoip_info_area(3, 0, 50), 1);
    EXPECT_EQ(readRecord32(64), 3u);
}

TEST_F(CreationTest, CreatingAgainWhileAttachedKeepsTheAttachment) {
    ASSERT_EQ(create(), 1);
    uint32_t value = 9;
    ASSERT_EQ(write_data_to_softlumoip_info_area(7, &value, 4, 50), 4u);
    HANDLE file = g_shm.shm_file.get(), mapping = g_shm.shm_mapping.get();
    EXPECT_EQ(create(), 0);
    EXPECT_EQ(GetLastError(), expected::kAlreadyAttached);
    EXPECT_EQ(g_shm.shm_file.get(), file);
    EXPECT_EQ(g_shm.shm_mapping.get(), mapping);
    EXPECT_EQ(readRecord32(7), 9u);
}

TEST_F(CreationTest, AnotherCreatorsMappingIsLeftAlone) {
    std::wstring otherFile = sandbox.root() + L"\\other-area.bin";
    writeFileBytes(otherFile, defaultArea());
    // Made by this same account, so by an owner creation trusts, but over
    // another file (more owners and files: area_restart_test.cpp).
    SharedMapping otherCreator(otherFile);
    EXPECT_EQ(create(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(g_shm.shm_file, nullptr);
    EXPECT_EQ(g_shm.shm_mapping, nullptr);
    EXPECT_EQ(g_shm.shm_base, nullptr);
    EXPECT_EQ(readFileBytes(otherFile), defaultArea()) << "the defaults went to the other file";
}

TEST_F(AreaTest, DefaultsNeedAWritableAttachment) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(write_default_value(), 0);
    EXPECT_EQ(GetLastError(), expected::kNoPermission);
}
