// The real DLL, loaded by a separate process per scenario: logging starts at
// load and the first exported calls reach the log file; FreeLibrary leaves
// the process able to go on.
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "support/child_process.h"

namespace {

// What AttachSoftLumoIpReadOnly reports when the area has no backing file.
const std::wstring kAttachFailure = L"map_view_of_file_object failed (readonly)";

class LogDll : public tqtest::SandboxTest {
  protected:
    long run(const std::wstring& scenario, const std::wstring& extra = L"") {
        tqtest::ChildProcess host(tqtest::siblingProgram(L"log_dll_host.exe"),
                                  scenario + L" \"" +
                                      tqtest::siblingProgram(L"TQZEPManagerLib.dll") + L"\" \"" +
                                      kAttachFailure + L"\" " + extra);
        return host.started() ? host.wait(60000) : -2;
    }
    std::vector<std::string> attachLines() const {
        return tqtest::linesWith(tqtest::allLogLines(tqtest::loggerFileFolder(sandbox)),
                                 tqtest::narrow(kAttachFailure));
    }
};

TEST_F(LogDll, LoadWithoutConfigLogsTheFirstCallWithTheDefaults) {
    ASSERT_EQ(run(L"first-call"), 0) << "the exit code names the step that failed";
    std::vector<std::wstring> names = tqtest::filesIn(tqtest::loggerFileFolder(sandbox));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 23), L"TQLUMOLog_TQZEPManager_");
    std::vector<std::string> lines = attachLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(", [Error], FILE=lumoShmAccessPrvInfo, FUNC="), std::string::npos)
        << lines[0];
}

TEST_F(LogDll, LoadWithConfigUsesItsSettings) {
    tqtest::writeLoggerConfig(sandbox, {"log_file_name_base=FromConfig", "log_level=0"});
    ASSERT_EQ(run(L"first-call"), 0);
    std::vector<std::wstring> names = tqtest::filesIn(tqtest::loggerFileFolder(sandbox));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 24), L"FromConfig_TQZEPManager_");
    EXPECT_EQ(attachLines().size(), 1u);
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

} // namespace
