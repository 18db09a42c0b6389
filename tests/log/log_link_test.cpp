// Links and second names planted in the logger's folders before a process
// loads the library, as any local user can plant them below C:\ProgramData:
// the logger, which runs in every process that loads the library (SYSTEM
// services and tasks among them), follows none of them. Each scenario runs
// the real DLL in a process of its own; the planted link's target is
// compared byte for byte afterwards, and the plain path beside it still logs.
//
// Some cases plant links in the prefix's own error-log folder
// (C:\ProgramData\...\TQLUMOLogger), which is fixed: they set the folder
// aside and put it back, under the ctest resource lock "logger_error_log"
// that every test writing that folder takes.
#include <gtest/gtest.h>

#include <algorithm>

#include "log_test_support.h"
#include "support/child_process.h"
#include "support/links.h"

namespace {

using tqtest::entriesBelow;
using tqtest::FileSnapshot;
using tqtest::snapshotFile;

// Below ALLUSERSPROFILE.
const std::wstring kTessaly = L"\\Tessaly";
const std::wstring kLogFolder = L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log";
const std::wstring kLoggerFolder =
    L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log\\TQZEPManager";
const std::wstring kErrorLogFolder =
    L"C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\TQLUMOLogger";
const std::wstring kErrorLog = kErrorLogFolder + L"\\logger_error.log";
const std::wstring kStem = L"TQLUMOLog_TQZEPManager_";

// What the first attach reports when the area has no backing file, and what
// a detach while detached reports: the texts the helper waits for.
const std::wstring kAttachFailure = L"map_view_of_file_object failed (readonly)";
const std::wstring kDetachNotice = L"Already detached from a shared memory";

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The error log's record of a log folder refused because of a link.
std::string refusalMessage(const tqtest::Sandbox& sandbox) {
    return "Log folder " + tqtest::narrow(sandbox.allUsersProfile() + kLoggerFolder) +
           " refused (reached through a link): logging is off.";
}

std::vector<std::string> refusalRecords(const tqtest::Sandbox& sandbox) {
    if (!exists(kErrorLog))
        return {};
    return tqtest::linesWith(tqtest::crlfLines(kErrorLog), refusalMessage(sandbox));
}

class LogLinks : public tqtest::SandboxTest {
  protected:
    // The real DLL in a process of its own, with the sandbox's profile.
    long run(const std::wstring& scenario, const std::wstring& waitFor = kAttachFailure,
             const std::wstring& extra = L"") {
        tqtest::ChildProcess host(tqtest::siblingProgram(L"log_dll_host.exe"),
                                  scenario + L" \"" +
                                      tqtest::siblingProgram(L"TQZEPManagerLib.dll") + L"\" \"" +
                                      waitFor + L"\" " + extra);
        return host.started() ? host.wait(60000) : -2;
    }
    std::wstring loggerFolder() const { return sandbox.allUsersProfile() + kLoggerFolder; }
    std::wstring outside(const std::wstring& name = L"") const {
        return sandbox.root() + L"\\outside" + (name.empty() ? L"" : L"\\" + name);
    }
    std::vector<std::string> loggedLines() const { return tqtest::allLogLines(loggerFolder()); }
    void SetUp() override { tqtest::createFolders(outside()); }
};

// A link anywhere in the log folder's chain, from the product's top folder
// down to the logger's own folder: the start fails, so logging is off for
// the process, which works on without it; nothing is made in the link's
// target, and the error log says why. With the link gone the same profile logs.
TEST_F(LogLinks, LinkInTheLogFolderChainLeavesLoggingOff) {
    const struct {
        const char* what;
        std::wstring link; // below the profile
    } cases[] = {
        {"the product's top folder", kTessaly},
        {"the log folder", kLogFolder},
        {"the logger's own folder", kLoggerFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::Sandbox own;
        tqtest::PlantedLinks links;
        const std::wstring target = own.root() + L"\\target";
        const std::wstring victim = target + L"\\" + kStem + L"20240101000000000.log";
        tqtest::createFolders(target);
        tqtest::writeFileText(victim, "another file\r\n");
        const std::wstring link = own.allUsersProfile() + c.link;
        tqtest::deleteTree(link); // the installed folder gives way to the link
        tqtest::createFolders(tqtest::folderOf(link));
        links.symbolic(target, link);
        const std::vector<std::wstring> before = entriesBelow(target);
        const FileSnapshot victimBefore = snapshotFile(victim);
        // Sandbox names come back in later runs (they carry the process id).
        const size_t earlierRecords = refusalRecords(own).size();

        ASSERT_EQ(run(L"load-and-call"), 0) << "the exit code names the step that failed";
        EXPECT_EQ(entriesBelow(target), before) << "something was made in the link's target";
        EXPECT_EQ(snapshotFile(victim), victimBefore);
        std::vector<std::string> records = refusalRecords(own);
        ASSERT_EQ(records.size(), earlierRecords + 1)
            << "one record in " << tqtest::narrow(kErrorLog);
        records.erase(records.begin(), records.begin() + earlierRecords);
        EXPECT_EQ(records[0].substr(23).rfind(
                      ", FILE=TQLUMOLogger, FUNC=TQLUMOLogger::openLogFile, LINE=", 0),
                  0u)
            << records[0];
        EXPECT_EQ(records[0].substr(records[0].size() - refusalMessage(own).size()),
                  refusalMessage(own));

        links.remove(link);
        tqtest::createFolders(own.allUsersProfile() + kLogFolder);
        ASSERT_EQ(run(L"first-calls"), 0) << "the plain chain logs";
        EXPECT_EQ(tqtest::linesWith(tqtest::allLogLines(own.allUsersProfile() + kLoggerFolder),
                                    tqtest::narrow(kAttachFailure))
                      .size(),
                  2u);
        EXPECT_EQ(entriesBelow(target), before);
        EXPECT_EQ(snapshotFile(victim), victimBefore);
    }
}

// A profile folder that is itself a link (on another volume, say) is the
// machine's business: below it the folders are plain, and logging runs.
TEST_F(LogLinks, ProfileFolderThatIsALinkLogs) {
    tqtest::Sandbox own;
    tqtest::PlantedLinks links;
    const std::wstring real = own.root() + L"\\elsewhere";
    tqtest::createFolders(real + kLogFolder);
    tqtest::deleteTree(own.allUsersProfile());
    links.symbolic(real, own.allUsersProfile());
    ASSERT_EQ(run(L"first-calls"), 0) << "the exit code names the step that failed";
    EXPECT_EQ(
        tqtest::linesWith(tqtest::allLogLines(real + kLoggerFolder), tqtest::narrow(kAttachFailure))
            .size(),
        2u);
}

// The newest name in the logger's folder is a link or a second name of
// another file: it is not continued; a file of the logger's own is begun
// beside it and gets the lines.
TEST_F(LogLinks, NewestLogFileThatIsALinkIsNotContinued) {
    const std::wstring newest = kStem + L"20991231235959999.log";
    const struct {
        const char* what;
        bool symbolic; // else a hard link
        bool victimExists;
    } cases[] = {
        {"a symbolic link", true, true},
        {"a second name (hard link)", false, true},
        {"a symbolic link to a file that does not exist", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::Sandbox own;
        tqtest::PlantedLinks links;
        const std::wstring folder = own.allUsersProfile() + kLoggerFolder;
        const std::wstring victim = own.root() + L"\\victim.log";
        if (c.victimExists)
            tqtest::writeFileText(victim, "2024/01/01 00:00:00.000, another file\r\n");
        tqtest::createFolders(folder);
        if (c.symbolic)
            links.symbolic(victim, folder + L"\\" + newest);
        else
            tqtest::makeHardLink(victim, folder + L"\\" + newest);
        const FileSnapshot victimBefore = snapshotFile(victim);

        ASSERT_EQ(run(L"first-calls"), 0) << "the exit code names the step that failed";
        EXPECT_EQ(snapshotFile(victim), victimBefore);
        EXPECT_EQ(exists(victim), c.victimExists);
        std::vector<std::wstring> ownFiles;
        for (const std::wstring& name : tqtest::filesIn(folder, L"*.log"))
            if (name != newest)
                ownFiles.push_back(name);
        ASSERT_EQ(ownFiles.size(), 1u) << "a file of the logger's own";
        EXPECT_LT(ownFiles[0], newest);
        EXPECT_EQ(ownFiles[0].size(), kStem.size() + 17 + 4);
        EXPECT_EQ(tqtest::linesWith(tqtest::crlfLines(folder + L"\\" + ownFiles[0]),
                                    tqtest::narrow(kAttachFailure))
                      .size(),
                  2u);
    }
}

// Links and second names with the rotation's own name pattern, older than
// every log file: the many rotations of one process delete none of them and
// leave their targets as they were, and still prune the logger's own files
// to the configured number.
TEST_F(LogLinks, RotationDeletesOnlyPlainFilesOfItsNamePattern) {
    const std::wstring folder = loggerFolder();
    tqtest::createFolders(folder);
    const std::wstring hardVictim = outside(L"hard.log"), softVictim = outside(L"soft.log");
    tqtest::writeFileText(hardVictim, "a file with a second name\r\n");
    tqtest::writeFileText(softVictim, "a file with a symbolic link\r\n");
    const std::wstring hardLink = folder + L"\\" + kStem + L"20000101000000000.log";
    const std::wstring softLink = folder + L"\\" + kStem + L"20000102000000000.log";
    tqtest::PlantedLinks links;
    tqtest::makeHardLink(hardVictim, hardLink);
    links.symbolic(softVictim, softLink);
    const std::vector<std::wstring> oldFiles = {folder + L"\\" + kStem + L"20000103000000000.log",
                                                folder + L"\\" + kStem + L"20000104000000000.log"};
    for (const std::wstring& path : oldFiles)
        tqtest::writeFileText(path, "an old line\r\n");
    const FileSnapshot hardBefore = snapshotFile(hardVictim), softBefore = snapshotFile(softVictim);
    tqtest::writeLoggerConfig(sandbox, {"rotate_size=1000", "rotate_generation=3"});

    ASSERT_EQ(run(L"attaches-then-detach", kDetachNotice, L"40"), 0)
        << "the exit code names the step that failed";
    EXPECT_EQ(snapshotFile(hardVictim), hardBefore);
    EXPECT_EQ(snapshotFile(softVictim), softBefore);
    EXPECT_TRUE(exists(hardLink));
    EXPECT_TRUE(exists(softLink));
    for (const std::wstring& path : oldFiles)
        EXPECT_FALSE(exists(path)) << "an old plain file was kept: " << tqtest::narrow(path);
    std::vector<std::wstring> logs = tqtest::filesIn(folder, kStem + L"*.log");
    std::string names;
    for (const std::wstring& name : logs)
        names += " " + tqtest::narrow(name);
    EXPECT_EQ(logs.size(), 2u + 3u) << "the two planted names and three log files:" << names;
    EXPECT_GE(tqtest::linesWith(loggedLines(), tqtest::narrow(kDetachNotice)).size(), 1u);
}

// The prefix's own error-log folder, set aside for a test and put back after
// it; links the test plants there are removed first (never followed).
class ErrorLogFolderAside {
  public:
    ErrorLogFolderAside()
        : saved_(kErrorLogFolder + L".saved-" + std::to_wstring(GetCurrentProcessId())) {
        moved_ = MoveFileExW(kErrorLogFolder.c_str(), saved_.c_str(), 0) != FALSE;
        EXPECT_FALSE(exists(kErrorLogFolder));
    }
    ~ErrorLogFolderAside() {
        clear();
        if (moved_) {
            EXPECT_TRUE(MoveFileExW(saved_.c_str(), kErrorLogFolder.c_str(), 0)) << GetLastError();
        }
    }
    void link(void (*plant)(const std::wstring&, const std::wstring&), const std::wstring& target,
              const std::wstring& link) {
        tqtest::createFolders(tqtest::folderOf(link));
        // Processes of other tests that cannot log record that here, and make
        // the folder again when it is missing.
        tqtest::deleteTree(link);
        plant(target, link);
        if (plant == tqtest::makeSymbolicLink)
            symbolicLinks_.push_back(link);
    }
    // Whatever a case left in the folder.
    void clear() {
        for (const std::wstring& link : symbolicLinks_)
            tqtest::removeLink(link);
        symbolicLinks_.clear();
        tqtest::deleteTree(kErrorLogFolder);
    }

  private:
    std::wstring saved_;
    bool moved_ = false;
    std::vector<std::wstring> symbolicLinks_;
};

// The error log is "logger_error.log" in a fixed folder below C:\ProgramData,
// where any user may create the product's folders first. Each case has a
// process write a record to it (its log folder is refused, so it writes one)
// through a planted link: the record is dropped and the link's target left
// as it was. Once the folder is plain again, records are appended and every
// earlier one kept.
TEST_F(LogLinks, ErrorLogIsWrittenOnlyWhenItIsAPlainFileInAPlainFolder) {
    ErrorLogFolderAside aside;
    const std::wstring victim = outside(L"victim.txt");
    const std::wstring victimFolder = outside(L"folder");
    // Where each process's log folder leads, so that its start is refused.
    const std::wstring decoy = outside(L"decoy");
    const struct {
        const char* what;
        void (*plant)(const std::wstring&, const std::wstring&);
        std::wstring target, link;
        bool targetExists;
    } cases[] = {
        {"logger_error.log is a symbolic link", tqtest::makeSymbolicLink, victim, kErrorLog, true},
        {"logger_error.log is a second name (hard link)", tqtest::makeHardLink, victim, kErrorLog,
         true},
        {"logger_error.log is a symbolic link to a file that does not exist",
         tqtest::makeSymbolicLink, victim, kErrorLog, false},
        {"the error log's folder is a symbolic link", tqtest::makeSymbolicLink, victimFolder,
         kErrorLogFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::Sandbox own;
        tqtest::PlantedLinks links;
        tqtest::createFolders(victimFolder);
        if (c.targetExists && c.target == victim)
            tqtest::writeFileText(victim, "another file\r\n");
        tqtest::createFolders(decoy);
        tqtest::deleteTree(own.allUsersProfile() + kTessaly);
        links.symbolic(decoy, own.allUsersProfile() + kTessaly);
        aside.link(c.plant, c.target, c.link);
        const FileSnapshot victimBefore = snapshotFile(victim);
        const std::vector<std::wstring> folderBefore = entriesBelow(victimFolder);

        ASSERT_EQ(run(L"load-and-call"), 0) << "the exit code names the step that failed";
        EXPECT_EQ(snapshotFile(victim), victimBefore);
        EXPECT_EQ(exists(victim), c.targetExists && c.target == victim);
        EXPECT_EQ(entriesBelow(victimFolder), folderBefore);

        aside.clear();
        links.remove(own.allUsersProfile() + kTessaly);
        tqtest::deleteTree(victimFolder);
        tqtest::deleteTree(decoy);
        DeleteFileW(victim.c_str());
    }

    // The plain path: a first record makes the file, later ones are appended to it.
    std::vector<std::string> earlier;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tqtest::Sandbox own;
        tqtest::PlantedLinks links;
        tqtest::createFolders(decoy);
        tqtest::deleteTree(own.allUsersProfile() + kTessaly);
        links.symbolic(decoy, own.allUsersProfile() + kTessaly);
        const size_t earlierRecords = refusalRecords(own).size();
        const std::string ownProfile = tqtest::narrow(own.allUsersProfile()) + "\\";
        const size_t earlierOwn =
            tqtest::linesWith(tqtest::crlfLines(kErrorLog), ownProfile).size();
        ASSERT_EQ(run(L"load-and-call"), 0);
        links.remove(own.allUsersProfile() + kTessaly);
        EXPECT_EQ(refusalRecords(own).size(), earlierRecords + 1);
        // Two records of this process: the logger's configuration and its log
        // folder, both below the link, are each refused. (Processes of other
        // tests that cannot log may append theirs meanwhile.)
        std::vector<std::string> all = tqtest::crlfLines(kErrorLog);
        EXPECT_EQ(tqtest::linesWith(all, ownProfile).size(), earlierOwn + 2);
        ASSERT_GE(all.size(), earlier.size() + 2);
        EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), all.begin()))
            << "an earlier record was changed";
        earlier = all;
        EXPECT_EQ(entriesBelow(decoy), std::vector<std::wstring>{});
    }
}

} // namespace
