// The one file replacement: the new file takes the old one's name with the
// old one's DACL and attributes, or nothing changes and nothing is left.
// Wine keeps no DACL a write could fail on, and nothing can stop a process
// between its write and its rename on demand: both through the seams of
// util/file_replace.h.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "support/file_dacl.h"
#include "support/foreign_owner.h"
#include "support/links.h"
#include "support/log_files.h"
#include "support/sandbox.h"
#include "util/file_replace.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

std::string fileText(const std::wstring& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The DACL writes a replacement makes, each passed on to the system's own
// call or failed with `failure`; and what the folder holds just before the
// rename, failed there with `renameFailure`.
struct Seen {
    std::vector<std::wstring> dacls; // SDDL
    std::vector<SECURITY_INFORMATION> informations;
    DWORD failure = 0;
    DWORD renameFailure = 0;
    std::wstring folder;
    std::vector<std::wstring> filesBeforeRename;
    LONGLONG temporarySize = -1;
};
Seen* g_seen = nullptr;

BOOL WINAPI watchedDaclWrite(HANDLE file, SECURITY_INFORMATION information,
                             PSECURITY_DESCRIPTOR descriptor) {
    g_seen->dacls.push_back(daclSddl(descriptor));
    g_seen->informations.push_back(information);
    if (g_seen->failure != 0) {
        SetLastError(g_seen->failure);
        return FALSE;
    }
    return SetKernelObjectSecurity(file, information, descriptor);
}

DWORD watchedRename(HANDLE temporary) {
    g_seen->filesBeforeRename = filesIn(g_seen->folder);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(temporary, &size))
        g_seen->temporarySize = size.QuadPart;
    return g_seen->renameFailure;
}

class FileReplace : public SandboxTest {
  protected:
    FileReplace() {
        g_seen = &seen;
        seen.folder = folder;
        createFolders(folder);
        previousWrite = tq::set_replace_dacl_write(watchedDaclWrite);
        previousHook = tq::set_replace_before_rename(watchedRename);
    }
    ~FileReplace() override {
        tq::set_replace_dacl_write(previousWrite);
        tq::set_replace_before_rename(previousHook);
        g_seen = nullptr;
    }

    const std::wstring folder = sandbox.root() + L"\\held";
    const std::wstring target = folder + L"\\TqzepCore.cfg";
    Seen seen;
    tq::DaclWrite previousWrite = nullptr;
    tq::BeforeRename previousHook = nullptr;
};

TEST_F(FileReplace, TheNewFileTakesTheNameWithTheOldOnesDaclAndAttributes) {
    writeFileText(target, "[LumoIP]\r\nDom=1\r\nStn=2\r\n");
    ASSERT_TRUE(setFileDacl(target, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"));
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const std::wstring before = fileDaclSddl(target);

    const tq::ReplaceOutcome outcome =
        tq::replace_file(target, "[LumoIP]\r\nDom=7\r\nStn=8\r\n;new\r\n");
    EXPECT_EQ(outcome.step, tq::ReplaceStep::kDone);
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(fileText(target), "[LumoIP]\r\nDom=7\r\nStn=8\r\n;new\r\n");
    // Complete before it took the name: 31 bytes, beside the old file.
    EXPECT_EQ(seen.temporarySize, 30);
    ASSERT_EQ(seen.filesBeforeRename.size(), 2u);
    EXPECT_EQ(seen.filesBeforeRename[0], L"TqzepCore.cfg");
    EXPECT_EQ(seen.filesBeforeRename[1].rfind(L"tqz", 0), 0u) << narrow(seen.filesBeforeRename[1]);
    EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"TqzepCore.cfg"});
    // The old DACL as it stood, and protected from the folder's entries when
    // it was (Wine reads back a list of its own making, never protected).
    ASSERT_EQ(seen.dacls.size(), 1u);
    EXPECT_EQ(seen.dacls[0], before);
    EXPECT_EQ(seen.informations[0], before.rfind(L"D:P(", 0) == 0 ? 0x80000004u : 0x4u);
    EXPECT_EQ(fileDaclSddl(target), before);
    EXPECT_EQ(GetFileAttributesW(target.c_str()) & 0x6u, 0x6u) << "hidden and system";
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A writer running as SYSTEM into a folder a user controls (metrics
// --output) carries the old file's DACL only when that file passes the owner
// rule: another account's file, or SYSTEM's that lets everyone write it,
// gives its replacement nothing, which keeps the folder's inherited rights.
TEST_F(FileReplace, AnOldFileThatFailsTheOwnerRuleGivesTheNewOneNothing) {
    const struct {
        const char* what;
        const char* owner;
        const char* dacl; // "" the file's own
    } cases[] = {
        {"another account's file", "S-1-5-21-1004336348-1177238915-682003330-1001", ""},
        {"SYSTEM's file that everyone may write", "S-1-5-18", "D:(A;;FA;;;SY)(A;;FA;;;WD)"},
        {"SYSTEM's file whose DACL Users may change", "S-1-5-18", "D:(A;;FA;;;SY)(A;;WD;;;BU)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.dacls.clear();
        writeFileText(target, "old\r\n");
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
        {
            ForeignOwners owners;
            owners.grant(target, c.owner, c.dacl);
            const tq::ReplaceOutcome outcome = tq::replace_file(target, "new\r\n");
            EXPECT_EQ(outcome.step, tq::ReplaceStep::kDone);
            EXPECT_EQ(outcome.error, 0u);
        }
        EXPECT_EQ(fileText(target), "new\r\n");
        EXPECT_TRUE(seen.dacls.empty()) << "no DACL but the folder's";
        EXPECT_EQ(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"TqzepCore.cfg"});
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(FileReplace, ANewFileTakesTheFoldersRightsOrIsNotWrittenOverOneThatIsThere) {
    const struct {
        const char* what;
        const char* before; // nullptr: no file there
        tq::ExistingFile existing;
        tq::ReplaceStep step;
        DWORD error;
        const char* after;
    } cases[] = {
        {"a new file", nullptr, tq::ExistingFile::kReplace, tq::ReplaceStep::kDone, 0, "new\r\n"},
        {"a new file, where one there is kept", nullptr, tq::ExistingFile::kKeep,
         tq::ReplaceStep::kDone, 0, "new\r\n"},
        {"a file there is kept", "old\r\n", tq::ExistingFile::kKeep, tq::ReplaceStep::kNameTaken,
         183, "old\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(target.c_str());
        seen.dacls.clear();
        if (c.before)
            writeFileText(target, c.before);
        tq::UniqueFile held(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(held);
        const tq::ReplaceOutcome outcome =
            tq::replace_file_in(held.get(), L"TqzepCore.cfg", "new\r\n", c.existing);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(fileText(target), c.after);
        EXPECT_TRUE(seen.dacls.empty()) << "no DACL but the folder's";
        EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"TqzepCore.cfg"});
    }
}

// Stopped after the temporary file is complete (a full disk, a DACL the
// system refuses): the old file keeps every byte, and nothing else is left.
TEST_F(FileReplace, AReplacementStoppedLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        const char* what;
        DWORD daclFailure, renameFailure;
        tq::ReplaceStep step;
        DWORD error;
        size_t daclWrites;
    } cases[] = {
        {"stopped just before the rename", 0, 112, tq::ReplaceStep::kNotRenamed, 112, 1},
        {"the DACL refused", 5, 0, tq::ReplaceStep::kDaclNotCarried, 5, 1},
        {"the DACL refused by a file system that keeps none", 50, 0,
         tq::ReplaceStep::kDaclNotCarried, 50, 1},
    };
    const std::string old = "; kept\r\n[LumoIP]\r\nDom=1\r\nStn=2\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileText(target, old);
        const FileSnapshot before = snapshotFile(target);
        seen = Seen{};
        seen.folder = folder;
        seen.failure = c.daclFailure;
        seen.renameFailure = c.renameFailure;
        const tq::ReplaceOutcome outcome = tq::replace_file(target, "[LumoIP]\r\nDom=9\r\n");
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(seen.dacls.size(), c.daclWrites);
        EXPECT_EQ(fileText(target), old);
        EXPECT_EQ(snapshotFile(target), before);
        EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"TqzepCore.cfg"});
    }
}

} // namespace
} // namespace tqtest
