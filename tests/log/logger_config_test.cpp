// The logger's settings: INI contents in, settings out.
#include <gtest/gtest.h>

#include "log/logger.h"
#include "log/logger_config.h"
#include "log_test_support.h"
#include "support/current_folder.h"
#include "support/expected_names.h"
#include "support/foreign_owner.h"
#include "support/links.h"

namespace {

using tqtest::SandboxTest;

// Checks how configuration text becomes logger settings, at two levels. The table test writes INI
// text to a file in the sandbox and gives its path straight to readLoggerSettings. The other tests
// go through TQLUMOLogger::readConfig, which finds the file below the folder named by
// ALLUSERSPROFILE and refuses it when its owner, its folder's owner or its links are not
// acceptable. A missing or refused file still counts as success and leaves the defaults, while an
// unusable profile value makes readConfig return false.
struct ConfigCase {
    const char* name;
    std::string ini; // the file's whole text
    LoggerSettings expected;
};

// Starts from the defaults and applies one change, so a case states just the fields that differ.
// The parameter is a plain function pointer, so the lambdas passed in must capture nothing.
LoggerSettings with(void (*change)(LoggerSettings&)) {
    LoggerSettings settings;
    change(settings);
    return settings;
}

// Values out of range fall back to the default instead of being clamped: log_level 5 gives 2, and
// queue_max 0 gives 50000. Text that is no number behaves like 0, which is a valid log_level but
// not a valid queue_max, so "high" gives level 0 while "many" gives the default. An overlong base
// is cut rather than refused: 300 characters become 254.
std::vector<ConfigCase> configCases() {
    return {
        {"empty section", "[Config]\r\n", LoggerSettings()},
        {"other section only", "[Other]\r\nlog_level=0\r\nqueue_max=3\r\n", LoggerSettings()},
        {"every key",
         "[Config]\r\nlog_level=4\r\nlog_file_name_base=Base\r\nrotate_size=1\r\n"
         "rotate_generation=3\r\nqueue_max=7\r\nflush_per_line=1\r\n"
         "thread_event_time_out=25\r\n",
         with([](LoggerSettings& s) {
             // Each value here differs from its default, so a key that was ignored would show up
             // in the comparison.
             s.logLevel = 4;
             s.fileNameBase = L"Base";
             s.rotateSize = 1;
             s.rotateGeneration = 3;
             s.queueMax = 7;
             s.flushPerLine = 1;
             s.threadEventTimeOut = 25;
         })},
        {"level 0", "[Config]\r\nlog_level=0\r\n", with([](LoggerSettings& s) { s.logLevel = 0; })},
        {"level 7", "[Config]\r\nlog_level=7\r\n", LoggerSettings()},
        {"level 5", "[Config]\r\nlog_level=5\r\n", LoggerSettings()},
        {"level -1", "[Config]\r\nlog_level=-1\r\n", LoggerSettings()},
        {"level not a number", "[Config]\r\nlog_level=high\r\n",
         with([](LoggerSettings& s) { s.logLevel = 0; })},
        {"queue_max 0", "[Config]\r\nqueue_max=0\r\n", LoggerSettings()},
        {"queue_max -5", "[Config]\r\nqueue_max=-5\r\n", LoggerSettings()},
        {"queue_max not a number", "[Config]\r\nqueue_max=many\r\n", LoggerSettings()},
        {"queue_max 3", "[Config]\r\nqueue_max=3\r\n",
         with([](LoggerSettings& s) { s.queueMax = 3; })},
        {"rotate_size 0", "[Config]\r\nrotate_size=0\r\n", LoggerSettings()},
        {"rotate_generation -1", "[Config]\r\nrotate_generation=-1\r\n", LoggerSettings()},
        {"flush_per_line 0", "[Config]\r\nflush_per_line=0\r\n", LoggerSettings()},
        {"thread_event_time_out 0", "[Config]\r\nthread_event_time_out=0\r\n", LoggerSettings()},
        {"empty base", "[Config]\r\nlog_file_name_base=\r\n", LoggerSettings()},
        {"long base", "[Config]\r\nlog_file_name_base=" + std::string(300, 'b') + "\r\n",
         with([](LoggerSettings& s) { s.fileNameBase = std::wstring(254, L'b'); })},
    };
}

class LoggerConfig : public SandboxTest {};

TEST_F(LoggerConfig, IniContentsGiveSettings) {
    const std::wstring path = sandbox.root() + L"\\settings.cfg";
    for (const ConfigCase& c : configCases()) {
        tqtest::writeFileText(path, c.ini);
        LoggerSettings read = readLoggerSettings(path);
        // Compared field by field instead of with ==, so that a failure names the field as well as
        // the case.
        EXPECT_EQ(read.logLevel, c.expected.logLevel) << c.name;
        EXPECT_EQ(read.fileNameBase, c.expected.fileNameBase) << c.name;
        EXPECT_EQ(read.rotateSize, c.expected.rotateSize) << c.name;
        EXPECT_EQ(read.rotateGeneration, c.expected.rotateGeneration) << c.name;
        EXPECT_EQ(read.queueMax, c.expected.queueMax) << c.name;
        EXPECT_EQ(read.flushPerLine, c.expected.flushPerLine) << c.name;
        EXPECT_EQ(read.threadEventTimeOut, c.expected.threadEventTimeOut) << c.name;
    }
}

TEST_F(LoggerConfig, DefaultsWithoutConfigFile) {
    LoggerSettings defaults;
    // Written out as literals because the other tests compare with LoggerSettings() and would
    // silently follow a changed default.
    EXPECT_EQ(defaults.logLevel, 2);
    EXPECT_EQ(defaults.fileNameBase, L"TQLUMOLog");
    EXPECT_EQ(defaults.rotateSize, 10485760);
    EXPECT_EQ(defaults.rotateGeneration, 10);
    EXPECT_EQ(defaults.queueMax, 50000);
    EXPECT_EQ(defaults.flushPerLine, 200);
    EXPECT_EQ(defaults.threadEventTimeOut, 60000);

    TQLUMOLogger logger;
    // This test writes no configuration, and that is no error: readConfig succeeds and also sets
    // the log folder.
    ASSERT_TRUE(logger.readConfig());
    EXPECT_TRUE(logger.settings() == defaults);
    EXPECT_EQ(logger.logFolder(),
              sandbox.allUsersProfile() +
                  L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log");
}

TEST_F(LoggerConfig, ReadsTheConfigFileOfTheProfile) {
    tqtest::writeLoggerConfig(sandbox, {"log_level=3", "queue_max=9"});
    TQLUMOLogger logger;
    ASSERT_TRUE(logger.readConfig());
    EXPECT_EQ(logger.settings().logLevel, 3);
    EXPECT_EQ(logger.settings().queueMax, 9);
}

// Any user may be able to write in the configuration's folder where the
// install step did not make it: the settings are taken only from a plain
// file with a trusted owner in folders with trusted owners. Otherwise the
// defaults hold, and one record in the logger's error log names the file and
// why, with the owner that was refused.
TEST_F(LoggerConfig, SettingsOnlyFromAPlainFileWithATrustedOwner) {
    const std::wstring folder = sandbox.allUsersProfile() +
                                L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Config";
    const std::wstring path = folder + L"\\tqlumolog.cfg";
    const std::wstring outside = sandbox.root() + L"\\outside.cfg";
    const std::string silencing = "[Config]\r\nlog_level=0\r\nrotate_generation=1\r\n";
    const std::string foreign = tqtest::kForeignOwnerSid;
    enum class Plant { kForeignFile, kForeignFolder, kOthersMayWrite, kSymbolicLink, kHardLink };
    const struct {
        const char* what;
        Plant plant;
        std::string why;
    } cases[] = {
        {"a file another account owns", Plant::kForeignFile, "has an untrusted owner " + foreign},
        {"a folder another account owns", Plant::kForeignFolder,
         "its folder " + tqtest::narrow(folder) + " has an untrusted owner " + foreign},
        {"SYSTEM's file that everyone may write", Plant::kOthersMayWrite,
         "has an untrusted owner S-1-5-18 (its DACL lets others write)"},
        {"a symbolic link", Plant::kSymbolicLink, "reached through a link"},
        {"a second name (hard link)", Plant::kHardLink, "has more than one hard link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::deleteTree(folder);
        tqtest::createFolders(folder);
        tqtest::writeFileText(outside, silencing);
        tqtest::ForeignOwners owners;
        tqtest::PlantedLinks links;
        switch (c.plant) {
        case Plant::kForeignFile:
            tqtest::writeFileText(path, silencing);
            owners.own(path);
            break;
        case Plant::kForeignFolder:
            tqtest::writeFileText(path, silencing);
            owners.own(folder);
            break;
        case Plant::kOthersMayWrite:
            tqtest::writeFileText(path, silencing);
            owners.grant(path, "S-1-5-18", "D:(A;;FA;;;SY)(A;;FW;;;WD)");
            break;
        case Plant::kSymbolicLink:
            links.symbolic(outside, path);
            break;
        case Plant::kHardLink:
            tqtest::makeHardLink(outside, path);
            break;
        }
        const std::string record = "Logger configuration " + tqtest::narrow(path) + " not used (" +
                                   c.why + "): the defaults hold.";
        const size_t before =
            tqtest::linesWith(tqtest::crlfLines(tqtest::expected::kErrorLogPath), record).size();
        TQLUMOLogger logger;
        ASSERT_TRUE(logger.readConfig());
        EXPECT_TRUE(logger.settings() == LoggerSettings()) << "a planted setting was taken";
        EXPECT_EQ(
            tqtest::linesWith(tqtest::crlfLines(tqtest::expected::kErrorLogPath), record).size(),
            before + 1)
            << record;
        if (c.plant == Plant::kSymbolicLink)
            links.remove(path); // the link, never its target
        else
            DeleteFileW(path.c_str());
    }
    // The plain file of this account's own is taken.
    tqtest::writeFileText(path, silencing);
    TQLUMOLogger logger;
    ASSERT_TRUE(logger.readConfig());
    EXPECT_EQ(logger.settings().logLevel, 0);
    EXPECT_EQ(logger.settings().rotateGeneration, 1);
}

// Neither a drive-letter path with its backslash nor a UNC path: the
// configuration would be looked up below the current folder.
TEST_F(LoggerConfig, RelativeProfileFailsLikeAMissingOne) {
    tqtest::CurrentFolder current(sandbox.root() + L"\\current");
    const std::wstring relativeConfig =
        L"ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Config";
    // Plants a configuration exactly where a relative "ProgramData" would lead. Were it read, the
    // level would be 4 instead of the default 2.
    tqtest::createFolders(current.path() + L"\\" + relativeConfig);
    tqtest::writeFileText(current.path() + L"\\" + relativeConfig + L"\\tqlumolog.cfg",
                          "[Config]\r\nlog_level=4\r\n");
    // The first two values depend on the current folder, the third on the current folder of drive
    // C, the fourth on the current drive, and the last has the start of a UNC path but no server
    // or share.
    for (const wchar_t* value :
         {L"ProgramData", L".\\ProgramData", L"C:ProgramData", L"\\ProgramData", L"\\\\"}) {
        SCOPED_TRACE(tqtest::narrow(value));
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", value);
        TQLUMOLogger logger;
        EXPECT_FALSE(logger.readConfig());
        EXPECT_EQ(logger.settings().logLevel, 2) << "the relative configuration was read";
    }
    // The planted folder is still the sole entry, so the failed calls made nothing in the current
    // folder.
    EXPECT_EQ(current.entries(), std::vector<std::wstring>{L"ProgramData"});
}

TEST_F(LoggerConfig, ProfileMissingOrTooLongFails) {
    // One logger serves all three calls, so the last one also shows that a failed readConfig does
    // not spoil a later one.
    TQLUMOLogger logger;
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr);
    EXPECT_FALSE(logger.readConfig());
    // "C:\" is 3 characters, so 3 + 252 = 255 is the first length refused and 3 + 251 = 254 the
    // longest one accepted.
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", (L"C:\\" + std::wstring(252, L'p')).c_str()); // 255
    EXPECT_FALSE(logger.readConfig());
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", (L"C:\\" + std::wstring(251, L'p')).c_str()); // 254
    EXPECT_TRUE(logger.readConfig());
}

} // namespace
