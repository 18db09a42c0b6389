// GetRevisionInformation through the real DLL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dll_fixture.h"
#include "support/current_folder.h"
#include "support/expected_names.h"

namespace tqtest {
namespace {

using RevisionExport = DllTest;

// Extra bytes behind the size the export is told, filled with a character that occurs in none of
// the expected texts. Any change to them is a write past the buffer.
constexpr uint64_t kGuardBytes = 16;
constexpr char kGuard = 'x';

struct RevisionCase {
    const char* what;
    std::string file;
    // The buffer size passed to the export, terminator included: a size of 4 leaves three
    // characters, so "R1.02.03T2015" comes back as "R1.".
    uint64_t size;
    std::string expected;
};

TEST_F(RevisionExport, TakesTheFirstLineUpToItsFirstT) {
    const std::string longLine(600, 'a');
    // The text ends at the first T, after the newline or when the buffer is full, whichever comes
    // first. In "abcTdef" a size of 3 gives "ab" and never reaches the T, while 4 gives "abc". A
    // file of 512 bytes or more gives at most 510 characters, one fewer than a file of 511 bytes
    // does.
    const RevisionCase cases[] = {
        {"text before the first T", "R1.02.03T20150101\n", 512, "R1.02.03"},
        {"no T: the whole line and its newline", "R1.02.03\n", 512, "R1.02.03\n"},
        {"only the first line", "R1.02\nT2\n", 512, "R1.02\n"},
        {"text mode turns CR LF into LF", "R1\r\n", 512, "R1\n"},
        {"buffer of 4", "R1.02.03T2015\n", 4, "R1."},
        {"T beyond the buffer", "abcTdef\n", 3, "ab"},
        {"T at the buffer's last byte", "abcTdef\n", 4, "abc"},
        {"buffer of 1", "R1.02.03\n", 1, ""},
        {"empty file", "", 512, ""},
        {"file of 511 bytes: 511 characters", std::string(511, 'a'), 1024, std::string(511, 'a')},
        {"file of 512 bytes or more: 510 characters", longLine, 1024, std::string(510, 'a')},
        {"long file, buffer of 511", longLine, 511, std::string(510, 'a')},
        {"long file, buffer of 300", longLine, 300, std::string(299, 'a')},
    };
    for (const RevisionCase& c : cases) {
        writeFileText(revisionFile(), c.file);
        std::string buffer(c.size + kGuardBytes, kGuard);
        EXPECT_EQ(outcome(dll.revision(buffer.data(), c.size)), (Outcome{0, 0, 4})) << c.what;
        // Reads up to the terminator. If the export left it out, the guard characters would follow
        // the text and the comparison would fail.
        EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.what;
        EXPECT_EQ(buffer.substr(c.size), std::string(kGuardBytes, kGuard))
            << c.what << ": wrote past the buffer";
    }
}

// No revision file is written here. A null buffer and a size of 0 give the same code, and both are
// refused before the file is looked for; only the third call gets as far as the missing file.
TEST_F(RevisionExport, Failures) {
    char text[64] = "untouched";
    EXPECT_EQ(outcome(dll.revision(nullptr, 64)), (Outcome{0, expected::kNoBuffer, 4}));
    EXPECT_EQ(outcome(dll.revision(text, 0)), (Outcome{0, expected::kNoBuffer, 4}));
    EXPECT_EQ(outcome(dll.revision(text, sizeof text)),
              (Outcome{0, ERROR_FILE_NOT_FOUND, expected::kStepRevisionFileNotOpened}));
    EXPECT_STREQ(text, "untouched");
}

TEST_F(RevisionExport, ProgramFilesNotUsable) {
    // A readable revision file is in place, so each failure below comes from the variable alone.
    writeFileText(revisionFile(), "R1T2\n");
    for (const UnusableVariable& c : unusableVariables()) {
        apply(c, L"ProgramFiles");
        char text[64] = "untouched";
        EXPECT_EQ(outcome(dll.revision(text, sizeof text)),
                  (Outcome{0, c.code, expected::kStepEnvironmentNotRead}))
            << c.what;
        EXPECT_STREQ(text, "untouched") << c.what;
    }
}

// A relative ProgramFiles names no installed revision file, even when the
// current folder holds one at that relative path.
TEST_F(RevisionExport, RelativeProgramFilesReadsNoFileBelowTheCurrentFolder) {
    CurrentFolder current(sandbox.root() + L"\\current");
    // The two files hold different revisions, so the text returned would show which one was read.
    writeFileText(current.path() + L"\\Programs" + expected::kRevisionBelowProgramFiles,
                  "R6.66T1\n");
    writeFileText(revisionFile(), "R1.00T2\n");
    SetEnvironmentVariableW(L"ProgramFiles", L"Programs");
    char text[64] = "untouched";
    EXPECT_EQ(outcome(dll.revision(text, sizeof text)),
              (Outcome{0, 161, expected::kStepEnvironmentNotRead}));
    EXPECT_STREQ(text, "untouched");
    // The folder still holds only what the test put there: the call created nothing below it.
    EXPECT_EQ(current.entries(), std::vector<std::wstring>{L"Programs"});

    // With the absolute folder back, the next call in the same process succeeds. The variable is
    // read anew on each call, and the earlier failure is not remembered.
    SetEnvironmentVariableW(L"ProgramFiles", sandbox.programFiles().c_str());
    EXPECT_EQ(outcome(dll.revision(text, sizeof text)), (Outcome{0, 0, expected::kStepRevision}));
    EXPECT_STREQ(text, "R1.00");
}

} // namespace
} // namespace tqtest
