// tqzepctl, a process of its own as an operator runs it, against what another
// account planted before it: a backing file reached through a link or with a
// second name is refused, and objects squatting the area's names with fake
// values are passed by, so the tool shows the file's values.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/area_file.h"
#include "support/expected_names.h"
#include "support/links.h"
#include "support/log_files.h"
#include "support/steered_process.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using TqzepctlPlanted = TqzepctlTest;

// The file's own values, and the fake ones a planted file or object holds.
std::vector<uint8_t> areaWithState(uint32_t state) {
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, state);
    return area;
}

TEST_F(TqzepctlPlanted, ABackingFileReachedThroughALinkIsRefused) {
    const std::wstring victim = sandbox.root() + L"\\elsewhere\\zep_status.bin";
    writeFileBytes(victim, areaWithState(0x1234));
    const FileSnapshot before = snapshotFile(victim);
    const struct {
        const char* what;
        void (*plant)(PlantedLinks& links, const std::wstring& victim,
                      const std::wstring& backingFile);
    } plants[] = {
        {"symbolic link", [](PlantedLinks& links, const std::wstring& v,
                             const std::wstring& b) { links.symbolic(v, b); }},
        {"second name",
         [](PlantedLinks&, const std::wstring& v, const std::wstring& b) { makeHardLink(v, b); }},
    };
    PlantedLinks links;
    int number = 0;
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        const std::wstring profile = sandbox.root() + L"\\case" + std::to_wstring(++number);
        const std::wstring backingFile =
            profile + expected::kDataFolderBelowProfile + expected::kBackingFileName;
        createFolders(folderOf(backingFile));
        plant.plant(links, victim, backingFile);
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str()); // the tool inherits it
        ToolRun r = run(L"read 64");
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "cannot attach to the status area: " + narrow(backingFile) +
                             "; error 0x20000122 (backing file is a link or has another name) "
                             "at step 1\n");
        EXPECT_EQ(snapshotFile(victim), before);
    }
    // Beside them, the sandbox's plain file is read.
    writeArea(areaWithState(1));
    ToolRun plain = run(L"read 64");
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "1\n");
}

// Any user may add files to the log folders, and may make an empty file
// under every name of the coming seconds before a service or a task starts:
// the tool's logging goes on in a file of its own, past the planted names,
// and nothing planted is written or removed.
TEST_F(TqzepctlPlanted, PlantedLogNamesLeaveLoggingOnInAFileOfItsOwn) {
    writeArea(areaWithState(1));
    const std::wstring folder = loggerFileFolder(sandbox);
    createFolders(folder);
    const std::wstring base = L"TQLUMOLog_TQZEPManager";
    const std::vector<std::wstring> planted = plantComingLogNames(folder, base, 3000, 3500);
    ASSERT_EQ(planted.size(), 3000u);
    ASSERT_TRUE(waitUntilInside(planted, base)) << "planting took longer than its lead";
    ToolRun r = run(L"watch 64 --interval 200 --count 2");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(plantedChanged(folder, planted), std::vector<std::wstring>{});
    std::vector<std::wstring> own;
    for (const std::wstring& name : filesIn(folder, base + L"_*.log"))
        if (std::find(planted.begin(), planted.end(), name) == planted.end())
            own.push_back(name);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_GT(own[0], planted.back()) << "a name past every planted one";
    const std::vector<std::string> lines = crlfLines(folder + L"\\" + own[0]);
    EXPECT_EQ(linesWith(lines, "Success in attachment to a shared memory (readonly)").size(), 1u)
        << ::testing::PrintToString(lines);
}

TEST_F(TqzepctlPlanted, ObjectsSquattingTheAreasNamesAreNotRead) {
    const struct {
        const char* what;
        const wchar_t* name;
        const wchar_t* descriptor;
        const char* warning;
    } squats[] = {
        {"LOCAL SERVICE's section as the fallback", expected::kFallbackMappingName,
         L"O:LSD:(A;;GA;;;WD)",
         "Mapping object has been created by an untrusted owner. The backing file is mapped "
         "privately. name=Local\\lumo_shm_prvinfo_local owner=S-1-5-19"},
        {"SYSTEM's section as the shared mapping", expected::kSharedMappingName,
         L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)",
         "Mapping object does not map the backing file. The backing file is mapped privately. "
         "name=Global\\lumo_shm_prvinfo owner=S-1-5-18"},
    };
    writeArea(areaWithState(1));
    for (const auto& squat : squats) {
        SCOPED_TRACE(squat.what);
        HeldMapping squatter(squat.descriptor, L"pagefile", L"1672", squat.name);
        ASSERT_TRUE(squatter.ready());
        ToolRun r = run(L"read 64 --format hex");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "0x0001\n") << "not the squatter's 0x1234";
        // Records still queued when a process ends are not written, and a
        // read can end before its writer thread first ran: a watch that
        // lives for a while lets the writer write the warning.
        deleteTree(loggerFileFolder(sandbox));
        ToolRun watched = run(L"watch 64 --format hex --interval 200 --count 3");
        EXPECT_EQ(watched.exitCode, 0) << watched.err;
        const std::vector<std::string> log = productLogLines(sandbox);
        EXPECT_EQ(linesWith(log, squat.warning).size(), 1u) << ::testing::PrintToString(log);
        EXPECT_EQ(squatter.stop(), 0);
    }
}

// A configuration file that is a second name of another program's file:
// neither read nor written, and the tool says why.
TEST_F(TqzepctlPlanted, AConfigurationFileWithASecondNameIsRefused) {
    const std::wstring victim = sandbox.root() + L"\\elsewhere\\TqzepCore.cfg";
    writeFileText(victim, "[LumoIP]\r\nDom=9\r\nStn=99\r\n");
    const FileSnapshot before = snapshotFile(victim);
    createFolders(folderOf(configFile(sandbox)));
    makeHardLink(victim, configFile(sandbox));
    const std::string refused =
        "configuration file refused: " + narrow(configFile(sandbox)) +
        " (a link, or another name of another file); error 0x20000122 (backing file is a link "
        "or has another name) at step 12\n";
    for (const wchar_t* command : {L"config get", L"config set 1 2"}) {
        ToolRun r = run(command);
        EXPECT_EQ(r.exitCode, 1) << narrow(command);
        EXPECT_EQ(r.out, "") << narrow(command);
        EXPECT_EQ(r.err, refused) << narrow(command);
    }
    EXPECT_EQ(snapshotFile(victim), before);
}

} // namespace
} // namespace tqtest
