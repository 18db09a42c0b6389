// The install step on real folders of a sandbox: which folders it makes, the
// protected DACL each is given (seen through the grant's write seam, since
// Wine keeps no DACL), what it refuses, and what removing the tree takes.
// The stack's groups do not exist under Wine: the account look-up's seam
// gives them SIDs of their own, as a machine with the stack has.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include "access/dacl_view.h"
#include "access/util_fixture.h"
#include "install/product_tree.h"
#include "support/foreign_owner.h"
#include "support/links.h"
#include "util/account_lookup.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

// The two SIDs differ in their last number alone, so an entry given to the wrong group fails the
// comparison with expectedAces.
const wchar_t kStackWriterSid[] = L"S-1-5-21-1-2-3-2001"; // LMO_ZEP_MNGIF here
const wchar_t kStackReaderSid[] = L"S-1-5-21-1-2-3-2002"; // LMO_ALL here

// The stack's two groups, known by name to the look-up while this lives.
class StackGroups {
  public:
    // The setter hands back the function that was in place, and the destructor puts it back. Two
    // of these alive at once must therefore end in reverse order of their making.
    StackGroups() { previous_ = tq::set_lookup_account_name_function(&lookUp); }
    ~StackGroups() { tq::set_lookup_account_name_function(previous_); }

  private:
    // Keeps LookupAccountNameW's calling convention: a caller with too small a buffer gets FALSE
    // and the size needed, then calls again. Both SIDs have five sub-authorities, so a call with
    // *sidSize 0 comes back with 8 + 5 * 4 = 28.
    static BOOL WINAPI lookUp(LPCWSTR system, LPCWSTR name, PSID sid, LPDWORD sidSize,
                              LPWSTR domain, LPDWORD domainChars, PSID_NAME_USE use) {
        const wchar_t* text = wcscmp(name, L"LMO_ZEP_MNGIF") == 0 ? kStackWriterSid
                              : wcscmp(name, L"LMO_ALL") == 0     ? kStackReaderSid
                                                                  : nullptr;
        // Names other than the two groups go to the system's own look-up, so other accounts
        // resolve as they would without this class.
        if (!text)
            return LookupAccountNameW(system, name, sid, sidSize, domain, domainChars, use);
        PSID made = nullptr;
        ConvertStringSidToSidW(text, &made);
        // ConvertStringSidToSidW allocates with LocalAlloc. The owner frees the SID on both
        // returns below, so the caller must get a copy and not this pointer.
        tq::UniqueLocal owner(made);
        const DWORD length = GetLengthSid(made);
        if (*sidSize < length) {
            *sidSize = length;
            *domainChars = 8;
            // This error code is how a caller tells a buffer that is too small from a name that
            // does not exist.
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        CopySid(*sidSize, sid, made);
        *sidSize = length;
        *use = SidTypeAlias;
        return TRUE;
    }
    tq::LookupAccountNameFunction previous_;
};

// Starts with a backslash so that it can be appended straight to either base; the same path is
// used below the profile and below the error log's base.
const wchar_t kStack[] = L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack";

// Chooses the access entries in expectedAces. kTrunk and kConfig get the same three entries there;
// kData and kLog add to them.
enum class Kind { kTrunk, kData, kConfig, kLog };

struct ExpectedFolder {
    bool errorLogBase; // below the error log's base, else below the profile
    std::wstring below;
    Kind kind;
};

// Parents stand before their children, and the profile's 13 folders before the error log's 7. The
// tests compare this list with the recorded writes index by index, so the order is part of what is
// checked: a new folder must go in at the place where the install step reaches it.
std::vector<ExpectedFolder> expectedFolders() {
    const std::wstring stack = kStack;
    return {
        {false, L"\\Tessaly", Kind::kTrunk},
        {false, L"\\Tessaly\\IA", Kind::kTrunk},
        {false, L"\\Tessaly\\IA\\Quilon", Kind::kTrunk},
        {false, L"\\Tessaly\\IA\\Quilon\\Platform", Kind::kTrunk},
        {false, stack, Kind::kTrunk},
        {false, stack + L"\\Core", Kind::kTrunk},
        {false, stack + L"\\Core\\Data", Kind::kData},
        {false, stack + L"\\LumoIPMng", Kind::kTrunk},
        {false, stack + L"\\LumoIPMng\\Config", Kind::kConfig},
        {false, stack + L"\\Common", Kind::kTrunk},
        {false, stack + L"\\Common\\Config", Kind::kConfig},
        {false, stack + L"\\Common\\Log", Kind::kTrunk},
        {false, stack + L"\\Common\\Log\\TQZEPManager", Kind::kLog},
        {true, L"\\Tessaly", Kind::kTrunk},
        {true, L"\\Tessaly\\IA", Kind::kTrunk},
        {true, L"\\Tessaly\\IA\\Quilon", Kind::kTrunk},
        {true, L"\\Tessaly\\IA\\Quilon\\Platform", Kind::kTrunk},
        {true, stack, Kind::kTrunk},
        {true, stack + L"\\Common", Kind::kTrunk},
        {true, stack + L"\\Common\\TQLUMOLogger", Kind::kLog},
    };
}

// The arguments run sid, mask, flags, while AceView is filled as type, flags, mask, sid; mind the
// order when adding a field.
AceView ace(const wchar_t* sid, DWORD mask, BYTE flags) {
    return {ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid};
}

// The result is compared as a vector, so the order of the entries counts as well as their content.
std::vector<AceView> expectedAces(Kind kind) {
    // LocalSystem and Administrators get full control. Flags 3 is OBJECT_INHERIT_ACE (1) plus
    // CONTAINER_INHERIT_ACE (2): files and subfolders made later inherit the entry.
    std::vector<AceView> aces = {ace(L"S-1-5-18", 0x001F01FF, 3),
                                 ace(L"S-1-5-32-544", 0x001F01FF, 3)};
    if (kind == Kind::kData) {
        // 0x0013019F is generic read and write for files (0x0012019F) plus DELETE (0x00010000);
        // the reader group's 0x00120089 below is generic read alone. Both stand between the
        // administrators and the users.
        aces.push_back(ace(kStackWriterSid, 0x0013019F, 3));
        aces.push_back(ace(kStackReaderSid, 0x00120089, 3));
    }
    // Users may read and traverse each kind of folder, with no right to write or delete.
    aces.push_back(ace(L"S-1-5-32-545", 0x001200A9, 3));
    // The two entries work together: a user may add a file to the log folder and, as its creator,
    // gets modify rights on that file, but no such rights on files others made. Flags 9 is
    // OBJECT_INHERIT_ACE (1) plus INHERIT_ONLY_ACE (8), so the second entry does not apply to the
    // folder itself.
    if (kind == Kind::kLog) {
        aces.push_back(ace(L"S-1-5-32-545", 0x00000002, 0)); // add files, this folder only
        aces.push_back(ace(L"S-1-3-0", 0x001301BF, 9));      // CREATOR OWNER: new files only
    }
    return aces;
}

class ProductTree : public UtilTest {
  protected:
    void SetUp() override {
        // The sandbox comes as if installed: this test starts from nothing.
        deleteTree(profile() + L"\\Tessaly");
        createFolders(errorLogBase());
        // The place is the one the product would use, with the error log's base moved into the
        // sandbox. Its profile is left as given, and the tests rely on it being the sandbox's,
        // since pathOf builds the expected paths from there.
        place = tq::installed_product_tree_place();
        place.errorLogBase = errorLogBase();
    }
    std::wstring profile() const { return sandbox.allUsersProfile(); }
    std::wstring errorLogBase() const { return sandbox.root() + L"\\Machine"; }
    std::wstring pathOf(const ExpectedFolder& folder) const {
        return (folder.errorLogBase ? errorLogBase() : profile()) + folder.below;
    }
    bool install(std::wstring& failure) { return tq::install_product_tree_at(place, failure); }

    // A member, so that the group names resolve from before the first install until the test is
    // over.
    StackGroups groups;
    tq::ProductTreePlace place;
};

TEST_F(ProductTree, EveryFolderIsMadeWithItsProtectedRights) {
    // Has to exist before the install, or the writes would go by unrecorded.
    FileSecurityRecorder recorder;
    // Filled beforehand so that the check below proves a successful install empties the text.
    std::wstring failure = L"left from before";
    ASSERT_TRUE(install(failure)) << narrow(failure);
    EXPECT_EQ(failure, L"");

    const std::vector<ExpectedFolder> folders = expectedFolders();
    // An assertion that stops the test, because the loop indexes the writes by folder. It also
    // rules out a second write to a folder or a write to one not listed.
    ASSERT_EQ(recorder.writes().size(), folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::wstring path = pathOf(folders[i]);
        SCOPED_TRACE(narrow(path));
        const DWORD attributes = GetFileAttributesW(path.c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY));
        const FileSecurityRecorder::Write& write = recorder.writes()[i];
        EXPECT_EQ(write.path, path);
        // Compared for equality and not as a bit test, so an owner or SACL sent along in the same
        // write would fail here.
        EXPECT_EQ(write.information, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
        const DaclView dacl = write.dacl();
        EXPECT_TRUE(dacl.present);
        // A protected DACL takes no entries from the parent folder, so the listed entries are all
        // that apply.
        EXPECT_TRUE(dacl.isProtected);
        EXPECT_EQ(dacl.aces, expectedAces(folders[i].kind)) << describe(dacl);
        EXPECT_TRUE(logged(L"Folder [" + path + L"] made.")) << describe(messages());
    }
    EXPECT_EQ(problems(), std::vector<std::wstring>{});
}

// Run again, the step writes every folder's owner and rights again and
// leaves what the folders hold as it is.
TEST_F(ProductTree, RunAgainRepairsTheRightsAndKeepsTheFiles) {
    std::wstring failure;
    ASSERT_TRUE(install(failure)) << narrow(failure);
    const std::wstring data = profile() + kStack + L"\\Core\\Data\\zep_status.bin";
    const std::wstring logFile =
        profile() + kStack + L"\\Common\\Log\\TQZEPManager\\TQLUMOLog_TQZEPManager_x.log";
    writeFileText(data, "area");
    writeFileText(logFile, "line\r\n");
    // Taken after both files are written and before the second install, so that any difference
    // later comes from that install.
    const FileSnapshot dataBefore = snapshotFile(data), logBefore = snapshotFile(logFile);

    // Made after the first install, so the count below covers the second run alone.
    FileSecurityRecorder recorder;
    ASSERT_TRUE(install(failure)) << narrow(failure);
    const std::vector<ExpectedFolder> folders = expectedFolders();
    ASSERT_EQ(recorder.writes().size(), folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(recorder.writes()[i].dacl().aces, expectedAces(folders[i].kind));
        EXPECT_TRUE(
            logged(L"Folder [" + pathOf(folders[i]) + L"] repaired: owner and access rights set."));
    }
    EXPECT_EQ(snapshotFile(data), dataBefore);
    EXPECT_EQ(snapshotFile(logFile), logBefore);
}

// What another account made or swapped in is reported and left as it is:
// no rights are written to it or below it, nothing is made in it.
TEST_F(ProductTree, RefusesWhatAnotherAccountMadeOrSwapped) {
    const std::wstring ia = profile() + L"\\Tessaly\\IA";
    const std::wstring target = sandbox.root() + L"\\target";
    const std::wstring dataFolder = profile() + kStack + L"\\Core\\Data";
    // The pair of planted and untouched selects the set-up in the loop: both ia means a foreign
    // owner, ia with target means a link, dataFolder means a file, and an empty planted means a
    // missing profile.
    const struct {
        const char* what;
        std::wstring planted;
        std::wstring failure;
        std::wstring untouched; // a folder whose entries must not change
    } cases[] = {
        {"a folder another account owns", ia,
         L"Folder [" + ia + L"] is owned by " + widen(kForeignOwnerSid) +
             L", not by a trusted account: it is left as it is (an administrator removes it).",
         ia},
        {"a folder that is a link", ia,
         L"Folder [" + ia + L"] is refused: it reached through a link.", target},
        {"a file where a folder goes", dataFolder,
         L"[" + dataFolder + L"] is a file, not a folder: it is left as it is.", L""},
        {"a missing profile folder", L"",
         L"The folder [" + sandbox.root() + L"\\missing\\ProgramData] does not exist.", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, including the folders an install made before it was
        // refused.
        deleteTree(profile() + L"\\Tessaly");
        deleteTree(target);
        createFolders(target);
        PlantedLinks links;
        ForeignOwners owners;
        if (c.planted == ia && c.untouched == ia) {
            createFolders(ia);
            owners.own(ia);
        } else if (c.planted == ia) {
            createFolders(profile() + L"\\Tessaly");
            links.symbolic(target, ia);
        } else if (!c.planted.empty()) {
            createFolders(folderOf(c.planted));
            writeFileText(c.planted, "planted");
        }
        const std::wstring savedProfile = place.profile;
        if (c.planted.empty())
            place.profile = sandbox.root() + L"\\missing\\ProgramData";
        // Read after the planting, so that the planted state itself is what must not change. For
        // the link case this lists the link's target, where anything made through the link would
        // show up.
        const std::vector<std::wstring> before =
            c.untouched.empty() ? std::vector<std::wstring>{} : entriesBelow(c.untouched);

        FileSecurityRecorder recorder;
        std::wstring failure;
        EXPECT_FALSE(install(failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_TRUE(logged(c.failure)) << describe(messages());
        // Folders above the planted one may already have had their rights written, as \Tessaly has
        // when \Tessaly\IA is refused. rfind(planted, 0) gives 0 for a path that starts with the
        // planted one, and such a write fails. With the profile missing, any write at all fails.
        for (const FileSecurityRecorder::Write& write : recorder.writes())
            EXPECT_TRUE(!c.planted.empty() && write.path.rfind(c.planted, 0) != 0)
                << "rights written to " << narrow(write.path);
        if (!c.untouched.empty()) {
            EXPECT_EQ(entriesBelow(c.untouched), before);
        }
        if (c.planted == dataFolder) {
            const std::vector<uint8_t> bytes = readFileBytes(dataFolder);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "planted");
        }
        // Checks the parent of the missing profile, so that creating even part of the path is
        // caught.
        if (c.planted.empty()) {
            EXPECT_FALSE(fileExists(sandbox.root() + L"\\missing"));
        }
        // place is shared by all the cases, so a case added after the missing profile would
        // otherwise run against that path too.
        place.profile = savedProfile;
    }
}

// Removing takes the log folders with their files; with keep_data the data
// and configuration folders stay with what they hold, without it the whole tree goes.
TEST_F(ProductTree, RemoveTakesWhatTheStepMade) {
    std::wstring failure;
    ASSERT_TRUE(install(failure)) << narrow(failure);
    const std::wstring data = profile() + kStack + L"\\Core\\Data\\zep_status.bin";
    const std::wstring config = profile() + kStack + L"\\LumoIPMng\\Config\\TqzepCore.cfg";
    writeFileText(data, "area");
    writeFileText(config, "[LumoIP]\r\n");
    writeFileText(profile() + kStack + L"\\Common\\Log\\TQZEPManager\\a.log", "line\r\n");
    writeFileText(errorLogBase() + kStack + L"\\Common\\TQLUMOLogger\\logger_error.log", "x\r\n");

    // The third argument is keep_data. The removal still has to succeed while part of the tree
    // stays.
    ASSERT_TRUE(tq::remove_product_tree_at(place, true, failure)) << narrow(failure);
    EXPECT_TRUE(fileExists(data));
    EXPECT_TRUE(fileExists(config));
    // This configuration folder is empty and is kept all the same: its kind decides, not its
    // content.
    EXPECT_TRUE(fileExists(profile() + kStack + L"\\Common\\Config"));
    EXPECT_FALSE(fileExists(profile() + kStack + L"\\Common\\Log"));
    // Nothing below the error log's base is data or configuration, so that branch goes up to its
    // topmost folder even with keep_data.
    EXPECT_FALSE(fileExists(errorLogBase() + L"\\Tessaly"));
    EXPECT_TRUE(logged(L"Folder [" + profile() + kStack + L"\\Common\\Log] removed."));

    // Runs on a tree that is already half removed, so folders that are gone must not count as a
    // failure.
    ASSERT_TRUE(tq::remove_product_tree_at(place, false, failure)) << narrow(failure);
    EXPECT_EQ(entriesBelow(profile()), std::vector<std::wstring>{});
    // The profile folder is the base and not part of the tree, so it must outlive the removal.
    EXPECT_TRUE(fileExists(profile()));
}

} // namespace

namespace {

// The data folder may grant a service's virtual account, whose SID follows
// from its name before the service exists.
TEST_F(ProductTree, TheDataFolderGrantsAServiceAccountBeforeTheServiceExists) {
    // Replaces the accounts the place came with: the expected entries below hold the service's SID
    // and neither stack group. The flag true goes with the writer's mask, 0x0013019F.
    place.dataAccounts = {{L"NT SERVICE\\TqzepStack", true}};
    FileSecurityRecorder recorder;
    std::wstring failure;
    ASSERT_TRUE(install(failure)) << narrow(failure);
    const std::wstring data = profile() + kStack + L"\\Core\\Data";
    // Without this flag the test would pass when no write reached the data folder, since the loop
    // would then compare nothing.
    bool seen = false;
    for (const FileSecurityRecorder::Write& write : recorder.writes()) {
        if (write.path != data)
            continue;
        seen = true;
        const std::vector<AceView> expected = {
            ace(L"S-1-5-18", 0x001F01FF, 3), ace(L"S-1-5-32-544", 0x001F01FF, 3),
            ace(L"S-1-5-80-4165301358-3521335866-3427624095-3588482794-3504329608", 0x0013019F, 3),
            ace(L"S-1-5-32-545", 0x001200A9, 3)};
        EXPECT_EQ(write.dacl().aces, expected) << describe(write.dacl());
    }
    EXPECT_TRUE(seen);
}

// What a step made is what it tells; a removal given that record leaves a
// folder it found with everything in it, and names each file it removes.
TEST_F(ProductTree, ARemovalGivenWhatWasMadeLeavesWhatWasFound) {
    const std::wstring found = profile() + L"\\Tessaly\\IA";
    // Makes both \Tessaly and \Tessaly\IA, so two of the listed folders are there before the
    // install.
    createFolders(found);
    writeFileText(found + L"\\theirs.txt", "theirs");
    tq::MadeByInstall made;
    std::wstring failure;
    ASSERT_TRUE(tq::install_product_tree_at(place, failure, &made)) << narrow(failure);
    EXPECT_FALSE(made.holdsFolder(profile() + L"\\Tessaly"));
    EXPECT_FALSE(made.holdsFolder(found));
    // Spelled in another case on purpose: the record has to match paths without regard to case, as
    // Windows file names do.
    EXPECT_TRUE(made.holdsFolder(profile() + L"\\TESSALY\\ia\\Quilon"));
    EXPECT_TRUE(made.holdsFolder(errorLogBase() + L"\\Tessaly"));
    // 20 folders are listed and two were found, so 18 are recorded as made.
    EXPECT_EQ(made.folders.size(), expectedFolders().size() - 2);
    const std::wstring log = profile() + kStack + L"\\Common\\Log\\TQZEPManager\\a.log";
    // Written after the install and so not part of its record; it is removed because it lies in a
    // folder the install made.
    writeFileText(log, "line\r\n");

    ASSERT_TRUE(tq::remove_product_tree_at(place, false, failure, &made)) << narrow(failure);
    // \Quilon and everything under it is gone, while the two found folders stay, with the file
    // that was in them.
    EXPECT_EQ(entriesBelow(profile() + L"\\Tessaly"),
              (std::vector<std::wstring>{L"\\IA", L"\\IA\\theirs.txt"}));
    EXPECT_EQ(readFileBytes(found + L"\\theirs.txt"),
              (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_FALSE(fileExists(errorLogBase() + L"\\Tessaly"));
    EXPECT_TRUE(logged(L"File [" + log + L"] removed.")) << describe(messages());
}

} // namespace
