// With ALLUSERSPROFILE unset or empty the area's path cannot be built: every
// operation that needs it fails with ERROR_ENVVAR_NOT_FOUND, and nothing is
// made or opened relative to the current folder. A relative value fails the
// same way with ERROR_BAD_PATHNAME, even where the current folder holds an
// area at that relative path.
#include "area_fixture.h"

#include "shm/area_creation.h"
#include "support/child_process.h"
#include "support/current_folder.h"
#include "support/links.h"
#include "support/log_files.h"

using namespace tqtest;

namespace {

const UserAccessInfoForC kFileRights[] = {
    {L"SYSTEM", 0x0013019F}, {L"Users", 0x00120089}, {L"", 0}, {L"", 0}, {L"", 0}, {L"", 0},
};
const SetDaclTbl kMappingRights[] = {{L"SYSTEM", 0x00030006}, {L"Users", 0x00000004}, {L"", 0}};
const AreaAccountTables kLocalAccounts = {kFileRights, kMappingRights};

int createArea() {
    return initialize_softlumoip_info_area_for(kLocalAccounts);
}

int queryPresence() {
    int present = 0;
    return query_stack_presence(&present);
}

int queryProcess() {
    uint32_t processId = 0;
    uint64_t startTime = 0;
    return query_stack_process(&processId, &startTime);
}

// Every operation that builds the area's path, with the report its failed
// step gives.
struct AreaOperation {
    const char* what;
    int (*call)();
    const char* function; // of the failed step's report, and its message
    const char* message;
};
const AreaOperation kAreaOperations[] = {
    {"read-only attach", attach_softlumoip_info_area_readonly, "map_view_of_file_object",
     "ExpandEnvironmentStrings failed"},
    {"writable attach", attach_softlumoip_info_area_writable, "map_view_of_file_object",
     "ExpandEnvironmentStrings failed"},
    {"creation", createArea, "initialize_softlumoip_info_area", "GetEnvironmentVariable failed"},
    {"presence", queryPresence, "query_stack_process", "GetEnvironmentVariable failed"},
    {"stack process", queryProcess, "query_stack_process", "GetEnvironmentVariable failed"},
};

// Runs op with ALLUSERSPROFILE set to value (null: unset): it fails with
// code, and its one report line carries the diagnostic code.
void expectRefused(const Sandbox& sandbox, const AreaOperation& op, const wchar_t* value,
                   DWORD code, const char* diagnostic) {
    ASSERT_EQ(log_start(), 1); // its folder is read while the variable is still set
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", value);
    SetLastError(0x12345678);
    EXPECT_EQ(op.call(), 0);
    EXPECT_EQ(GetLastError(), code);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
    deleteTree(loggerFileFolder(sandbox));
    std::vector<std::string> lines = linesWith(log, std::string(", ") + op.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("FUNC=") + op.function + ", LINE="), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(diagnostic), std::string::npos) << lines[0];
}

TEST_F(AreaTest, EveryAreaPathFailsWithoutTheProfileVariable) {
    CurrentFolder current(sandbox.root() + L"\\current");
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
        for (const auto& op : kAreaOperations) {
            SCOPED_TRACE(std::string(op.what) + (value ? ", empty" : ", unset"));
            expectRefused(sandbox, op, value, 203, "errorCode=0x1100fee1000000cb");
            EXPECT_TRUE(current.entries().empty());
        }
    }
    EXPECT_FALSE(fileExists(sandbox.dataFolder()));
    EXPECT_FALSE(sharedMappingExists());
}

// An area with fake values under the current folder, where a relative
// profile value would lead.
class RelativeProfileTest : public AreaTest {
  protected:
    RelativeProfileTest() : current(sandbox.root() + L"\\current") {
        std::vector<uint8_t> area = defaultArea();
        setPayload32(area, 64, 0x1234);
        writeFileBytes(decoy, area);
        before = snapshotFile(decoy);
    }
    void expectDecoyUntouched() {
        EXPECT_EQ(snapshotFile(decoy), before);
        EXPECT_EQ(current.entries(), std::vector<std::wstring>{L"ProgramData"});
        EXPECT_EQ(filesIn(folderOf(decoy)), std::vector<std::wstring>{L"zep_status.bin"});
    }

    CurrentFolder current;
    const std::wstring decoy = current.path() + L"\\ProgramData" +
                               expected::kDataFolderBelowProfile + expected::kBackingFileName;
    FileSnapshot before;
};

TEST_F(RelativeProfileTest, EveryAreaPathRefusesARelativeProfileVariable) {
    for (const wchar_t* value : {L"ProgramData", L".\\ProgramData"}) {
        for (const auto& op : kAreaOperations) {
            SCOPED_TRACE(std::string(op.what) + ", " + narrow(value));
            expectRefused(sandbox, op, value, 161, "errorCode=0x1100fee1000000a1");
            expectDecoyUntouched();
        }
    }
    EXPECT_FALSE(sharedMappingExists());
    EXPECT_FALSE(fileExists(sandbox.dataFolder()));

    // The absolute value beside it works.
    writeDefaultArea();
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(readRecord32(64), 0u);
}

TEST_F(RelativeProfileTest, SimulatorDoesNotStartWithARelativeProfileVariable) {
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", L"ProgramData"); // the child inherits it
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), L"--interval 10 --ticks 1");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    EXPECT_EQ(stack.wait(), 1);
    expectDecoyUntouched();
    EXPECT_FALSE(sharedMappingExists());
}

TEST_F(AreaTest, SimulatorDoesNotStartWithoutTheProfileVariable) {
    CurrentFolder current(sandbox.root() + L"\\current");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr); // the child inherits it unset
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), L"--interval 10 --ticks 1");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    EXPECT_EQ(stack.wait(), 1);
    EXPECT_TRUE(current.entries().empty());
    EXPECT_FALSE(sharedMappingExists());
}

} // namespace
