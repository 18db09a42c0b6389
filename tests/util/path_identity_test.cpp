#include <gtest/gtest.h>

#include "support/links.h"
#include "support/sandbox.h"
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
    EXPECT_EQ(verdictOfFile(base() + L"\\\\REAL\\F.BIN"), PathVerdict::kPlain);
}

TEST_F(PathIdentityTest, LinksAndSecondNamesBelowTheBaseAreRefused) {
    const std::wstring outside = sandbox.root() + L"\\outside";
    createFolders(outside);
    writeFileText(outside + L"\\victim.bin", "victim");
    links.symbolic(outside, base() + L"\\linked-folder");
    links.symbolic(outside + L"\\victim.bin", base() + L"\\real\\linked-file.bin");
    makeHardLink(outside + L"\\victim.bin", base() + L"\\real\\second-name.bin");

    EXPECT_EQ(verdictOfFile(base() + L"\\linked-folder\\victim.bin"), PathVerdict::kOtherPath);
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\linked-file.bin"), PathVerdict::kOtherPath);
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\second-name.bin"), PathVerdict::kExtraHardLinks);
    EXPECT_EQ(verdictOfFile(outside + L"\\victim.bin"), PathVerdict::kNotBelowBase);
    writeFileText(base() + L"x.bin", "a name that only starts like the base");
    EXPECT_EQ(verdictOfFile(base() + L"x.bin"), PathVerdict::kNotBelowBase);
}

TEST_F(PathIdentityTest, LinkAboveTheBaseIsTheMachinesBusiness) {
    links.symbolic(base(), sandbox.root() + L"\\base-link");
    writeFileText(base() + L"\\real\\f.bin", "x");
    PathVerdict verdict = PathVerdict::kQueryFailed;
    const std::wstring linkedBase = sandbox.root() + L"\\base-link";
    tq::UniqueFile file(tq::open_plain_object(linkedBase, linkedBase + L"\\real\\f.bin",
                                              GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, verdict));
    EXPECT_EQ(verdict, PathVerdict::kPlain);
    EXPECT_TRUE(file);
}

TEST_F(PathIdentityTest, MissingFileGivesTheOpensError) {
    SetLastError(0);
    EXPECT_EQ(verdictOfFile(base() + L"\\real\\missing.bin"), PathVerdict::kQueryFailed);
    EXPECT_EQ(GetLastError(), 2u);
}

TEST_F(PathIdentityTest, FolderChainIsMadeFolderByFolderAndStopsAtALink) {
    EXPECT_EQ(tq::create_plain_folder_chain(base(), base() + L"\\a\\b\\c\\"), PathVerdict::kPlain);
    EXPECT_NE(GetFileAttributesW((base() + L"\\a\\b\\c").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(tq::create_plain_folder_chain(base(), base() + L"\\a\\b"), PathVerdict::kPlain);

    const std::wstring target = sandbox.root() + L"\\target";
    createFolders(target);
    links.symbolic(target, base() + L"\\a\\link");
    EXPECT_EQ(tq::create_plain_folder_chain(base(), base() + L"\\a\\link\\x\\y"),
              PathVerdict::kOtherPath);
    EXPECT_EQ(GetFileAttributesW((target + L"\\x").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PathIdentityTest, DeletionTakesOnlyPlainFiles) {
    const std::wstring plain = base() + L"\\real\\plain.log";
    const std::wstring other = sandbox.root() + L"\\keep.log";
    const std::wstring second = base() + L"\\real\\second.log";
    writeFileText(plain, "a");
    writeFileText(other, "b");
    makeHardLink(other, second);

    EXPECT_EQ(tq::delete_plain_file(base(), plain), PathVerdict::kPlain);
    EXPECT_FALSE(fileExists(plain));
    EXPECT_EQ(tq::delete_plain_file(base(), second), PathVerdict::kExtraHardLinks);
    EXPECT_TRUE(fileExists(second));
    EXPECT_TRUE(fileExists(other));
}

TEST(AbsoluteFolder, OnlyDriveLetterAndUncPaths) {
    const struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {
        {L"C:\\ProgramData", true}, {L"z:\\", true},       {L"\\\\host\\share", true},
        {L"C:ProgramData", false},  {L"ProgramData", false}, {L"\\ProgramData", false},
        {L".\\x", false},           {L"", false},          {L"\\\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tq::is_absolute_folder(c.path), c.absolute) << narrow(c.path);
}

} // namespace
