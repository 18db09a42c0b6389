#include <gtest/gtest.h>

#include "access/com_uty.h"
#include "util_fixture.h"

using namespace tqtest;

namespace {

class ComUtySearchTest : public UtilTest {
  protected:
    // data\a.txt, data\h.txt (hidden), data\s\b.txt, data\s\empty\,
    // dirs\sub\c.txt (a folder that holds only a subfolder).
    void SetUp() override {
        writeFileText(path(L"data\\a.txt"), "a");
        writeFileText(path(L"data\\h.txt"), "h");
        SetFileAttributesW(path(L"data\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        writeFileText(path(L"data\\s\\b.txt"), "b");
        createFolders(path(L"data\\s\\empty"));
        writeFileText(path(L"dirs\\sub\\c.txt"), "c");
    }

    // A drive letter with no drive behind it.
    static std::wstring unmappedDrive() {
        const DWORD drives = GetLogicalDrives();
        for (int letter = 'Y'; letter > 'C'; --letter)
            if (!(drives & (1u << (letter - 'A'))))
                return std::wstring(1, wchar_t(letter)) + L":";
        return L"";
    }
};

} // namespace

TEST_F(ComUtySearchTest, DriveNames) {
    struct Case {
        std::wstring target;
        bool drive;
        size_t entries;
    };
    const std::wstring missing = unmappedDrive();
    ASSERT_FALSE(missing.empty());
    const Case cases[] = {
        {L"C:", true, 2}, {L"C:\\", true, 2}, {L"C:\\x", false, 0}, {L"C", false, 0},
        {L"", false, 0},  {L"CC:", false, 0}, {missing, false, 2}, // asked, but no drive there
    };
    for (const Case& c : cases) {
        const size_t before = messages().size();
        EXPECT_EQ(CComUty::isDrive(c.target), c.drive) << narrow(c.target);
        EXPECT_EQ(messages().size() - before, c.entries) << narrow(c.target);
    }
    EXPECT_TRUE(logged(L"Terget [C:] is Drive"));
    EXPECT_TRUE(logged(L"Terget [" + missing + L"] is not exist Drive, return [1]"));
}

TEST_F(ComUtySearchTest, TargetTypes) {
    struct Case {
        std::wstring target;
        bool directoryOrDrive;
        bool file;
    };
    const Case cases[] = {
        {L"C:", true, false},
        {path(L"data"), true, false},
        {path(L"data\\a.txt"), false, true},
        {path(L"data\\missing"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CComUty::checkTargetType(c.target, false), c.directoryOrDrive)
            << narrow(c.target);
        EXPECT_EQ(CComUty::checkTargetType(c.target, true), c.file) << narrow(c.target);
    }
    EXPECT_TRUE(logged(L"Terget [" + path(L"data") + L"] is Directory"));
    EXPECT_TRUE(logged(L"Terget [" + path(L"data\\a.txt") + L"] is File"));
    EXPECT_TRUE(logged(L"file [" + path(L"data\\missing") + L"] is not exist"));
}

TEST_F(ComUtySearchTest, FindFirstFileOfADriveSearchesNothing) {
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = 0x1234;
    HANDLE handle = nullptr;
    EXPECT_TRUE(CComUty::findFirstFile(L"C:", data, handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(data.dwFileAttributes, 0x1234u);

    EXPECT_FALSE(CComUty::findFirstFile(L"", data, handle));
    EXPECT_TRUE(logged(L"Find Target is empty"));

    std::wstring name;
    EXPECT_TRUE(CComUty::getFirstFileName(path(L"data\\a.txt"), name));
    EXPECT_EQ(name, L"a.txt");
    EXPECT_TRUE(CComUty::getFirstFileName(L"C:", name));
    EXPECT_EQ(name, L"");
    EXPECT_FALSE(CComUty::getFirstFileName(path(L"data\\missing"), name));
    EXPECT_TRUE(logged(L"findFirstFile() failed!"));
}

TEST_F(ComUtySearchTest, FindFilesListsEveryFileDepthFirst) {
    writeFileText(path(L"data\\s\\c.txt"), "c");
    writeFileText(path(L"data\\t\\d.txt"), "d");
    writeFileText(path(L"data\\z.txt"), "z");
    std::vector<std::wstring> files;
    ASSERT_TRUE(CComUty::findFiles(path(L"data"), files));
    // The system lists each folder by name (Wine as NTFS does), so depth
    // first puts the subfolders' files before z.txt.
    const std::vector<std::wstring> expected = {path(L"data\\a.txt"),    path(L"data\\h.txt"),
                                                path(L"data\\s\\b.txt"), path(L"data\\s\\c.txt"),
                                                path(L"data\\t\\d.txt"), path(L"data\\z.txt")};
    EXPECT_EQ(files, expected) << describe(files);
    // The empty subfolder has no file at its level.
    EXPECT_TRUE(logged(L"first file was found, but next file was not found."));

    // With a trailing backslash the same pattern, the same paths.
    std::vector<std::wstring> again;
    ASSERT_TRUE(CComUty::findFiles(path(L"data\\"), again));
    EXPECT_EQ(again, expected);

    // Appends to what the list held.
    std::vector<std::wstring> appended = {L"kept"};
    ASSERT_TRUE(CComUty::findFiles(path(L"dirs"), appended));
    EXPECT_EQ(appended, (std::vector<std::wstring>{L"kept", path(L"dirs\\sub\\c.txt")}));
}

TEST_F(ComUtySearchTest, FindFilesFailures) {
    std::vector<std::wstring> files;
    EXPECT_FALSE(CComUty::findFiles(L"", files));
    EXPECT_FALSE(CComUty::findFiles(path(L"missing"), files));
    WIN32_FIND_DATAW data{};
    EXPECT_FALSE(CComUty::findNextFiles(nullptr, data, path(L"data"), files));
    EXPECT_TRUE(files.empty());
    const std::wstring notFound = errorText(ERROR_PATH_NOT_FOUND);
    const std::vector<std::wstring> expected = {
        L"cszSearchDir is empty",
        L"FindFirstFile(" + path(L"missing\\*") + L") not found file [" + notFound + L"]",
        L"findFirstFile() failed, fail not found.",
        L"chNextFile is nullptr",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}
