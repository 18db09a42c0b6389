// The real DLL, loaded by a separate process per scenario: logging starts at
// load and the first exported calls reach the log file; the load brings in no
// DLL beyond its imports; FreeLibrary leaves the process able to go on; a
// host's binary default mode changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "log_test_support.h"
#include "pe_imports.h"
#include "support/child_process.h"
#include "support/current_folder.h"

namespace {

// What AttachSoftLumoIpReadOnly reports when the area has no backing file.
const std::wstring kAttachFailure = L"map_view_of_file_object failed (readonly)";
// What DetachSoftLumoIp reports, at the information level, when not attached.
const std::string kDetachNotice = ", [Info ], FILE=lumoShmAccessPrvInfo, FUNC=";
const std::string kDetachNoticeText = "Already detached from a shared memory";

class LogDll : public tqtest::SandboxTest {
  protected:
    long run(const std::wstring& scenario, const std::wstring& extra = L"") {
        tqtest::ChildProcess host(tqtest::siblingProgram(L"log_dll_host.exe"),
                                  scenario + L" \"" +
                                      tqtest::siblingProgram(L"TQZEPManagerLib.dll") + L"\" \"" +
                                      kAttachFailure + L"\" " + extra);
        return host.started() ? host.wait(60000) : -2;
    }
    std::wstring folder() const { return tqtest::loggerFileFolder(sandbox); }
    std::vector<std::string> lines() const { return tqtest::allLogLines(folder()); }
    std::vector<std::string> attachLines() const {
        return tqtest::linesWith(lines(), tqtest::narrow(kAttachFailure));
    }
};

TEST_F(LogDll, FirstCallsAfterTheLoadAreLoggedWithTheConfiguredSettings) {
    const struct {
        const char* what;
        std::vector<std::string> config; // none: no tqlumolog.cfg
        std::wstring namePrefix;
        size_t detachNotices;
    } cases[] = {
        {"no configuration: the defaults", {}, L"TQLUMOLog_TQZEPManager_", 1},
        {"log_level 0 keeps the information line out",
         {"log_file_name_base=FromConfig", "log_level=0"},
         L"FromConfig_TQZEPManager_",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::Sandbox own; // a fresh profile per case
        if (!c.config.empty())
            tqtest::writeLoggerConfig(own, c.config);
        ASSERT_EQ(run(L"first-calls"), 0) << "the exit code names the step that failed";
        const std::wstring logFolder = tqtest::loggerFileFolder(own);
        std::vector<std::wstring> names = tqtest::filesIn(logFolder);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].substr(0, c.namePrefix.size()), c.namePrefix);
        EXPECT_EQ(names[0].size(), c.namePrefix.size() + 17 + 4);
        std::vector<std::string> all = tqtest::allLogLines(logFolder);
        std::vector<std::string> attaches = tqtest::linesWith(all, tqtest::narrow(kAttachFailure));
        ASSERT_EQ(attaches.size(), 2u);
        for (const std::string& line : attaches)
            EXPECT_NE(line.find(", [Error], FILE=lumoShmAccessPrvInfo, FUNC="), std::string::npos)
                << line;
        // The second attach was queued after the detach, so its line shows
        // that whatever the detach queued has been written.
        std::vector<std::string> notices = tqtest::linesWith(all, kDetachNoticeText);
        ASSERT_EQ(notices.size(), c.detachNotices);
        for (const std::string& line : notices)
            EXPECT_NE(line.find(kDetachNotice), std::string::npos) << line;
    }
}

// The logger starts at load, under the loader lock, where loading a DLL is
// unsafe: nothing the load calls brings one in. The helper loads the DLL's
// imports first and names any further module the load brings in.
TEST_F(LogDll, LoadBringsInNoDllBeyondItsImports) {
    ASSERT_EQ(run(L"load-brings-no-further-dll"), 0)
        << "the exit code names the step that failed (6: a further DLL was loaded)";
    EXPECT_EQ(attachLines().size(), 1u) << "logging started at the load";
}

// The shell's folder call loaded further DLLs at load time; the library now
// calls no shell function at all, at load or delay-loaded.
TEST(LibraryImports, NoShellFunction) {
    tqtest::PeImports imports =
        tqtest::readPeImports(tqtest::siblingProgram(L"TQZEPManagerLib.dll"));
    ASSERT_TRUE(imports.read);
    EXPECT_FALSE(imports.atLoad.empty());
    for (const auto* list : {&imports.atLoad, &imports.delayed})
        for (std::string name : *list) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_NE(name, "shell32.dll");
        }
}

// A relative ALLUSERSPROFILE would put the logs below whatever folder the
// process runs in: logging stays off, as without the variable, and nothing
// is made in the current folder. The exports work all the same.
TEST_F(LogDll, RelativeProfileLeavesLoggingOffAndTheCurrentFolderEmpty) {
    tqtest::CurrentFolder current(sandbox.root() + L"\\current"); // the host inherits it
    for (const wchar_t* value :
         {L"ProgramData", L".\\ProgramData", L"C:ProgramData", L"\\ProgramData"}) {
        SCOPED_TRACE(tqtest::narrow(value));
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", value);
        EXPECT_EQ(run(L"load-and-call"), 0) << "the exit code names the step that failed";
        EXPECT_EQ(current.entries(), std::vector<std::wstring>{});
    }
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    EXPECT_EQ(run(L"first-calls"), 0) << "an absolute profile folder logs";
    EXPECT_EQ(current.entries(), std::vector<std::wstring>{});
}

TEST_F(LogDll, FreeLibraryWhileLoggingRunsAndLoadAgain) {
    ASSERT_EQ(run(L"unload-reload"), 0) << "the exit code names the step that failed";
    EXPECT_EQ(attachLines().size(), 2u);
}

TEST_F(LogDll, FreeLibraryWithoutLoggingUnloadsAndAReloadStartsIt) {
    ASSERT_EQ(run(L"unload-without-logging", L"\"" + sandbox.allUsersProfile() + L"\""), 0)
        << "the exit code names the step that failed";
    EXPECT_EQ(attachLines().size(), 1u);
}

TEST_F(LogDll, HostWithABinaryDefaultModeStillGetsCrLfLinesAndRightRotations) {
    tqtest::writeLoggerConfig(sandbox, {"rotate_size=1000", "rotate_generation=100"});
    ASSERT_EQ(run(L"binary-default", L"30"), 0) << "the exit code names the step that failed";
    std::vector<std::wstring> names = tqtest::filesIn(folder(), L"*.log");
    ASSERT_GE(names.size(), 3u) << "the lines fill several files";
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(tqtest::narrow(names[i]));
        const std::wstring path = folder() + L"\\" + names[i];
        const size_t bytes = tqtest::readFileBytes(path).size();
        std::vector<std::string> fileLines = tqtest::crlfLines(path); // fails on a bare LF
        ASSERT_FALSE(fileLines.empty());
        // The count of a file equals its bytes: it was below the size before
        // its last line, and every file but the newest rotated only once it
        // had reached the size.
        EXPECT_LT(bytes - (fileLines.back().size() + 2), 1000u);
        if (i + 1 < names.size()) {
            EXPECT_GE(bytes, 1000u);
        }
    }
    EXPECT_EQ(attachLines().size(), 30u);
}

} // namespace
