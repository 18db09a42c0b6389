/*
 * Tries the path and owner checks on real files, folders and links around a base folder in the
 * sandbox. A typical case plants something, asks a tq function to open, create, delete or pin it,
 * and compares the PathVerdict that comes back. Many then look at the disk as well, because a
 * refused call must leave nothing behind and change nothing. The owner rule and the test for
 * absolute paths are checked from tables, without a sandbox.
 */
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include "support/foreign_owner.h"
#include "support/links.h"
#include "support/sandbox.h"
#include "util/owner_trust.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

using namespace tqtest;
using tq::PathVerdict;

namespace {

class PathIdentityTest : public SandboxTest {
  protected:
    std::wstring base() const { return sandbox.root() + L"\\base"; }
    void SetUp() override { createFolders(base() + L"\\real"); }

    PlantedLinks links; // removed before the sandbox

    // Opens for reading and never creates. The check inside ties the two results together: a
    // handle comes back exactly when the verdict is kPlain. The handle is closed on return, and a
    // failed open's last error has to outlive that, since a caller reads it.
    PathVerdict verdictOfFile(const std::wstring& path) {
        PathVerdict verdict = PathVerdict::kPlain;
        tq::UniqueFile file(tq::open_plain_object(base(), path, GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, verdict));
        EXPECT_EQ(static_cast<bool>(file), verdict == PathVerdict::kPlain);
        return verdict;
    }
};

TEST_F(PathIdentityTest, PlainFileIsAcceptedEvenWithFoldedSeparatorsAndOtherCase) {
    writeFileText(base() + L"\\real\\f.bin", "x");
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\f.bin"), PathVerdict::kPlain);
    // A doubled separator and other case still name the same file, so the comparison has to fold
    // both before it calls a path different.
    EXPECT_EQ(verdictOfFile(base() + L"\\\\REAL\\F.BIN"), PathVerdict::kPlain);
}

TEST_F(PathIdentityTest, LinksAndSecondNamesBelowTheBaseAreRefused) {
    const std::wstring outside = sandbox.root() + L"\\outside";
    createFolders(outside);
    writeFileText(outside + L"\\victim.bin", "victim");
    links.symbolic(outside, base() + L"\\linked-folder");
    links.symbolic(outside + L"\\victim.bin", base() + L"\\real\\linked-file.bin");
    // A hard link is no redirection: the file really has this path as well. Only its link count,
    // now 2, gives it away, hence the separate verdict.
    makeHardLink(outside + L"\\victim.bin", base() + L"\\real\\second-name.bin");

    EXPECT_EQ(verdictOfFile(base() + L"\\linked-folder\\victim.bin"), PathVerdict::kOtherPath);
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\linked-file.bin"), PathVerdict::kOtherPath);
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\second-name.bin"), PathVerdict::kExtraHardLinks);
    // The victim has two names by now, yet the answer is kNotBelowBase, so being outside the base
    // takes precedence over the link count.
    EXPECT_EQ(verdictOfFile(outside + L"\\victim.bin"), PathVerdict::kNotBelowBase);
    // With no separator added, this makes a file beside the base folder, named basex.bin. A bare
    // prefix comparison would take it for something inside.
    writeFileText(base() + L"x.bin", "a name that only starts like the base");
    EXPECT_EQ(verdictOfFile(base() + L"x.bin"), PathVerdict::kNotBelowBase);
}

TEST_F(PathIdentityTest, LinkAboveTheBaseIsTheMachinesBusiness) {
    links.symbolic(base(), sandbox.root() + L"\\base-link");
    writeFileText(base() + L"\\real\\f.bin", "x");
    // Starts as a failure so that kPlain can only have been written by the call.
    PathVerdict verdict = PathVerdict::kQueryFailed;
    const std::wstring linkedBase = sandbox.root() + L"\\base-link";
    tq::UniqueFile file(tq::open_plain_object(linkedBase, linkedBase + L"\\real\\f.bin",
                                              GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              0, verdict));
    EXPECT_EQ(verdict, PathVerdict::kPlain);
    EXPECT_TRUE(file);
}

TEST_F(PathIdentityTest, MissingFileGivesTheOpensError) {
    // Cleared so that the 2, file not found, must stem from the open.
    SetLastError(0);
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\missing.bin"), PathVerdict::kQueryFailed);
    EXPECT_EQ(GetLastError(), 2u);
}

TEST_F(PathIdentityTest, FolderChainIsMadeFolderByFolderAndStopsAtALink) {
    // The trailing separator must not count as one more folder. The second call finds its folders
    // in place and has to accept them as they are.
    EXPECT_EQ(tq::create_plain_folder_chain(base(), base() + L"\\a\\b\\c\\"), PathVerdict::kPlain);
    EXPECT_NE(GetFileAttributesW((base() + L"\\a\\b\\c").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(tq::create_plain_folder_chain(base(), base() + L"\\a\\b"), PathVerdict::kPlain);

    const std::wstring target = sandbox.root() + L"\\target";
    createFolders(target);
    links.symbolic(target, base() + L"\\a\\link");
    EXPECT_EQ(tq::create_plain_folder_chain(base(), base() + L"\\a\\link\\x\\y"),
              PathVerdict::kOtherPath);
    // The walk has to stop at the link itself; going one step further would have made x inside the
    // link's target.
    EXPECT_EQ(GetFileAttributesW((target + L"\\x").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PathIdentityTest, DeletionTakesOnlyPlainFiles) {
    const std::wstring plain = base() + L"\\real\\plain.log";
    const std::wstring other = sandbox.root() + L"\\keep.log";
    const std::wstring second = base() + L"\\real\\second.log";
    writeFileText(plain, "a");
    writeFileText(other, "b");
    // Both names now lead to one file, so the refusal below has to leave each of them in place.
    makeHardLink(other, second);

    EXPECT_EQ(tq::delete_plain_file(base(), plain), PathVerdict::kPlain);
    EXPECT_FALSE(fileExists(plain));
    EXPECT_EQ(tq::delete_plain_file(base(), second), PathVerdict::kExtraHardLinks);
    EXPECT_TRUE(fileExists(second));
    EXPECT_TRUE(fileExists(other));
}

// The owner rule itself: who may own what the product uses.
TEST(OwnerRule, OnlySystemAdministratorsTrustedInstallerAndThisUserAreTrusted) {
    // The two long service SIDs differ only in their last digit, so the whole SID must be
    // compared; accepting the common S-1-5-80 start would let in other services.
    const struct {
        const char* sid;
        bool trusted;
    } cases[] = {
        {"S-1-5-18", true},     // SYSTEM
        {"S-1-5-32-544", true}, // Administrators
        {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
         true},                  // TrustedInstaller
        {"S-1-5-32-545", false}, // Users
        {"S-1-5-19", false},     // LOCAL SERVICE
        {"S-1-5-20", false},     // NETWORK SERVICE
        {"S-1-1-0", false},      // Everyone
        {"S-1-5-7", false},      // Anonymous
        {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478465",
         false}, // another service
        {kForeignOwnerSid, false},
    };
    for (const auto& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidA(c.sid, &sid)) << c.sid;
        // ConvertStringSidToSidA allocates the SID with LocalAlloc, so it is freed here at the end
        // of each round, also when an assertion leaves the test early.
        tq::UniqueLocal sidOwner(sid);
        // Set to the wrong answer first, so a call that leaves it untouched fails the comparison.
        bool trusted = !c.trusted;
        ASSERT_TRUE(tq::is_trusted_owner(sid, trusted)) << c.sid;
        EXPECT_EQ(trusted, c.trusted) << c.sid;
    }
    // This process's own user.
    tq::UniqueHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    // TOKEN_USER only points to its SID, which is stored behind it in the same buffer. That calls
    // for room for the largest SID, and the buffer has to live as long as the SID is used.
    alignas(TOKEN_USER) BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, info, sizeof info, &size));
    bool trusted = false;
    ASSERT_TRUE(tq::is_trusted_owner(reinterpret_cast<TOKEN_USER*>(info)->User.Sid, trusted));
    EXPECT_TRUE(trusted);
    // No owner at all.
    ASSERT_TRUE(tq::is_trusted_owner(nullptr, trusted));
    // The flag was still true from the check before, so the call itself wrote false. A missing
    // owner is thus an answer and not a failed query.
    EXPECT_FALSE(trusted);
}

TEST_F(PathIdentityTest, ForeignOwnedFilesAndFoldersAreRefusedUntouched) {
    ForeignOwners owners;
    const std::wstring planted = base() + L"\\planted";
    createFolders(planted);
    const std::wstring plantedFile = base() + L"\\real\\planted.bin";
    const std::wstring ownFile = base() + L"\\real\\own.bin";
    writeFileText(plantedFile, "planted");
    writeFileText(ownFile, "own");
    owners.own(planted);
    owners.own(plantedFile);
    // Taken after the owner is set, so a later difference can only come from the attempt to open
    // the file.
    const FileSnapshot before = snapshotFile(plantedFile);

    // Write access and OPEN_ALWAYS make this the case that could do most harm, since it may create
    // or change files; the file must nevertheless stay as it was.
    tq::CheckedFile file =
        tq::open_trusted_object(base(), plantedFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, 0);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.verdict, PathVerdict::kUntrustedOwner);
    EXPECT_EQ(file.owner.text(), kForeignOwnerSid);
    EXPECT_EQ(snapshotFile(plantedFile), before);

    tq::CheckedFile own = tq::open_trusted_object(base(), ownFile, GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0);
    EXPECT_TRUE(own);
    EXPECT_EQ(own.verdict, PathVerdict::kPlain);
    EXPECT_FALSE(own.created);

    // Creation is allowed, but the walk meets the foreign folder before a and b. The result names
    // the folder that stopped it and its owner, and a must not exist afterwards.
    tq::PinnedFolders chain = tq::pin_folder_chain(base(), planted + L"\\a\\b", true);
    EXPECT_FALSE(chain);
    EXPECT_EQ(chain.verdict, PathVerdict::kUntrustedOwner);
    EXPECT_EQ(chain.refused, planted);
    EXPECT_EQ(chain.refused_owner.text(), kForeignOwnerSid);
    EXPECT_EQ(GetFileAttributesW((planted + L"\\a").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(tq::create_plain_folder_chain(base(), planted + L"\\a"),
              PathVerdict::kUntrustedOwner);

    // The same call below a folder of the user's own goes through and makes x.
    tq::PinnedFolders ownChain = tq::pin_folder_chain(base(), base() + L"\\real\\x", true);
    EXPECT_TRUE(ownChain);
    EXPECT_NE(GetFileAttributesW((base() + L"\\real\\x").c_str()), INVALID_FILE_ATTRIBUTES);
    // Without create, a missing folder ends the chain with the open's error.
    tq::PinnedFolders missing = tq::pin_folder_chain(base(), base() + L"\\real\\y", false);
    EXPECT_EQ(missing.verdict, PathVerdict::kQueryFailed);
    EXPECT_EQ(GetLastError(), 2u);
}

// A held chain pins its folders: none can be renamed or removed (and so
// swapped for a link) until the chain is let go.
TEST_F(PathIdentityTest, PinnedFoldersCannotBeRenamedWhileHeld) {
    const std::wstring top = base() + L"\\a";
    const std::wstring last = top + L"\\b";
    {
        tq::PinnedFolders chain = tq::pin_folder_chain(base(), last, true);
        ASSERT_TRUE(chain);
        ASSERT_NE(chain.last(), nullptr);
        const std::wstring folders[] = {top, last};
        for (const std::wstring& folder : folders) {
            EXPECT_FALSE(MoveFileExW(folder.c_str(), (folder + L"-moved").c_str(), 0))
                << narrow(folder);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION))
                << narrow(folder);
        }
        // The folder is still empty here, so the refusal comes from the held chain and not from
        // its contents.
        EXPECT_FALSE(RemoveDirectoryW(last.c_str()));
        // Files in the last folder may still be made and opened.
        writeFileText(last + L"\\f.bin", "x");
    }
    // The same kind of move works once the chain is gone, which shows that the chain caused the
    // failures above.
    EXPECT_TRUE(MoveFileExW(last.c_str(), (last + L"-moved").c_str(), 0));
}

TEST(AbsoluteFolder, OnlyDriveLetterAndUncPaths) {
    // C:ProgramData depends on the current folder of drive C, and \ProgramData on the current
    // drive, so neither is absolute. Two backslashes alone name no host. A bare drive root and a
    // lower-case letter are accepted.
    const struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {
        {L"C:\\ProgramData", true}, {L"z:\\", true},
        {L"\\\\host\\share", true}, {L"C:ProgramData", false},
        {L"ProgramData", false},    {L"\\ProgramData", false},
        {L".\\x", false},           {L"", false},
        {L"\\\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tq::is_absolute_folder(c.path), c.absolute) << narrow(c.path);
}

} // namespace
