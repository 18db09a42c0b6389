// Creation while other processes hold the area's objects: a stack restarted
// under an attached management tool, and shared mappings that someone else made.
#include "area_fixture.h"

#include <aclapi.h>

#include <chrono>
#include <string>

#include "access/dacl_view.h"
#include "shm/area_creation.h"
#include "shm/attachment_state.h"
#include "support/child_process.h"
#include "support/event_recorder.h"
#include "support/links.h"
#include "support/log_files.h"
#include "support/steered_process.h"

using namespace tqtest;

namespace {

constexpr wchar_t kSharedName[] = L"Global\\lumo_shm_prvinfo";
constexpr wchar_t kFallbackName[] = L"Local\\lumo_shm_prvinfo_local";

bool mappingExists(const wchar_t* name) {
    return static_cast<bool>(tq::UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, name)));
}

// The DACL of the shared mapping, read from the object itself.
DaclView sharedMappingDacl() {
    return mappingDacl(kSharedName);
}

AceView mappingAce(const wchar_t* sid, DWORD mask) {
    return {ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid};
}

// The first bytes of the shared mapping as another process sees them.
std::vector<uint8_t> sharedMappingStart(size_t count) {
    tq::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, kSharedName));
    tq::UniqueView view(mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, count)
                                : nullptr);
    if (!view)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(view.get());
    return std::vector<uint8_t>(bytes, bytes + count);
}

// A simulator, stopped through the stop event it makes (it refuses one that
// is there already without a trusted owner, as Wine leaves a test's).
class Stack {
  public:
    explicit Stack(const std::wstring& options)
        : process_(siblingProgram(L"tqzep-stack.exe"),
                   options + L" --stop-event " + stopEvent_ + L" --ready-event " + ready_.name()) {}
    ~Stack() { stop(); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    bool ready() { return process_.waitFor(ready_); }
    long stop() {
        tq::UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, stopEvent_.c_str()));
        if (stop)
            SetEvent(stop.get());
        return process_.wait();
    }

  private:
    NamedEvent ready_{uniqueObjectName(L"stack-ready")};
    std::wstring stopEvent_ = uniqueObjectName(L"stack-stop");
    ChildProcess process_;
};

// Waits, bounded, for a record the simulator keeps changing to change.
bool changes(uint8_t record_no) {
    uint32_t first = readRecord32(record_no);
    for (int i = 0; i < 1000; ++i) {
        Sleep(10);
        if (readRecord32(record_no) != first)
            return true;
    }
    return false;
}

struct RestartCase {
    const char* what;
    bool attachedWhileRunning; // through the shared mapping; otherwise through the fallback
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.what;
}

class StackRestart : public AreaTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(StackRestart, ToolStaysAttachedAndSeesTheNewStack) {
    const RestartCase& c = GetParam();
    Stack first(L"--interval 10 --stop-reason 0x20000016");
    ASSERT_TRUE(first.ready()) << "first simulator did not create the area";
    if (c.attachedWhileRunning) {
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        EXPECT_FALSE(mappingExists(kFallbackName));
        EXPECT_TRUE(changes(4));
    }
    ASSERT_EQ(first.stop(), 0);
    if (!c.attachedWhileRunning) {
        ASSERT_FALSE(mappingExists(kSharedName));
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        EXPECT_TRUE(mappingExists(kFallbackName));
    }
    EXPECT_EQ(readRecord32(64), 0u);
    EXPECT_EQ(readRecord32(65), 0x20000016u) << "the first simulator's stop reason";

    // Different accounts, so its own DACL shows on the object.
    Stack second(L"--interval 10 --accounts SYSTEM:rw,Administrators:rw");
    ASSERT_TRUE(second.ready()) << "the tool kept the second simulator from starting";
    // Without new defaults the recorded stop reason would stay.
    EXPECT_EQ(readRecord32(65), 0u);
    EXPECT_EQ(readRecord32(0), 1u);
    EXPECT_TRUE(changes(4)) << "the tool does not see the second simulator's values";
    EXPECT_NE(readRecord32(64), 0u) << "a running state";
    const std::vector<AceView> expected = {mappingAce(L"S-1-5-18", 0x00030006),
                                           mappingAce(L"S-1-5-32-544", 0x00030006)};
    EXPECT_EQ(sharedMappingDacl().aces, expected);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(readRecord32(64), 0u);
}

INSTANTIATE_TEST_SUITE_P(HolderOnEitherMapping, StackRestart,
                         ::testing::Values(RestartCase{"SharedMapping", true},
                                           RestartCase{"Fallback", false}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) {
                             return std::string(info.param.what);
                         });

// A backing file longer than the area, which an attached tool keeps mapped,
// cannot be cut to the area's size: the stack starts over it all the same.
TEST_F(AreaTest, AStackStartsOverALongerFileThatAToolKeepsMapped) {
    std::vector<uint8_t> longer = defaultArea();
    setPayload32(longer, 65, 0x20000016);
    longer.resize(2000, 0x5A);
    writeArea(longer);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    ASSERT_TRUE(mappingExists(kFallbackName));
    EXPECT_EQ(readRecord32(65), 0x20000016u);

    Stack stack(L"--interval 10 --accounts SYSTEM:rw,Administrators:rw");
    ASSERT_TRUE(stack.ready()) << "the tool kept the simulator from starting";
    EXPECT_EQ(readRecord32(65), 0u) << "no new defaults";
    EXPECT_TRUE(changes(4)) << "the tool does not see the simulator's values";
    EXPECT_EQ(stack.stop(), 0);
    const std::vector<uint8_t> file = readFileBytes(sandbox.backingFile());
    ASSERT_EQ(file.size(), 2000u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1672, file.end()),
              std::vector<uint8_t>(328, 0x5A))
        << "what lies past the area is left alone";
}

enum class Backing { kThisFile, kPagefile, kOtherFile };

struct OwnerCase {
    const char* what;
    const wchar_t* descriptor; // read for everyone: the owner, the DACL and the file decide
                               // ("none": no security attributes, so no owner)
    Backing backing;
    DWORD error;                   // 0: taken over
    const char* refusal = nullptr; // the refusal's own line (its code is 0x1100fe61000000b7)
};

const OwnerCase kOwnerCases[] = {
    {"SYSTEM", L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kThisFile, 0},
    {"Administrators", L"O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kThisFile, 0},
    {"own user", L"O:selfD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kThisFile, 0},
    {"the account's default owner", L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kThisFile,
     0},
    {"Users", L"O:BUD:(A;;GA;;;WD)", Backing::kThisFile, 183,
     "Mapping object has been created by an untrusted owner. owner=S-1-5-32-545"},
    {"LOCAL SERVICE", L"O:LSD:(A;;GA;;;WD)", Backing::kThisFile, 183,
     "Mapping object has been created by an untrusted owner. owner=S-1-5-19"},
    // A trusted owner's object that lets anyone change it is as much anyone's.
    {"SYSTEM, letting everyone map it for writing", L"O:SYD:(A;;GA;;;BA)(A;;GW;;;WD)",
     Backing::kThisFile, 183,
     "Mapping object has been created by an untrusted owner. owner=S-1-5-18 (its DACL lets "
     "others write)"},
    {"own user, letting Users change its DACL", L"O:selfD:(A;;GA;;;BA)(A;;WD;;;BU)",
     Backing::kThisFile, 183,
     "Mapping object has been created by an untrusted owner. owner=S-1-5-21-"},
    // Made without security attributes: an object nobody owns is nobody's to trust.
    {"no owner", L"none", Backing::kThisFile, 183,
     "Mapping object has been created by an untrusted owner. owner=none"},
    {"LOCAL SERVICE over the page file", L"O:LSD:(A;;GA;;;WD)", Backing::kPagefile, 183,
     "Mapping object has been created by an untrusted owner. owner=S-1-5-19"},
    {"SYSTEM over the page file", L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", Backing::kPagefile,
     183, "Mapping object does not map the backing file. owner=S-1-5-18"},
    {"Administrators over another file", L"O:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)",
     Backing::kOtherFile, 183, "Mapping object does not map the backing file. owner=S-1-5-32-544"},
    {"own user over another file", L"O:selfD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)",
     Backing::kOtherFile, 183, "Mapping object does not map the backing file. owner=S-1-5-21-"},
};

TEST_F(AreaTest, AnExistingSharedMappingIsTakenOverOnlyFromTrustedOwnersOverThisFile) {
    const std::vector<uint8_t> defaults = {0xAD, 0x6E, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00};
    const std::wstring otherFile = sandbox.root() + L"\\other-area.bin";
    std::vector<uint8_t> earlier = defaultArea(); // an earlier run's area
    setPayload32(earlier, 64, 7);
    for (const OwnerCase& c : kOwnerCases) {
        SCOPED_TRACE(c.what);
        writeArea(earlier);
        const std::wstring backing = c.backing == Backing::kThisFile
                                         ? L"file:" + sandbox.backingFile()
                                     : c.backing == Backing::kOtherFile ? L"new:" + otherFile
                                                                        : L"pagefile";
        HeldMapping other(c.descriptor, backing);
        ASSERT_TRUE(other.ready());
        const std::vector<uint8_t> heldBefore = sharedMappingStart(kAreaBytes);
        const FileSnapshot otherBefore = snapshotFile(otherFile);
        ASSERT_EQ(log_start(), 1);
        EventRecorder events;
        SetLastError(0x12345678);
        int created = initialize_softlumoip_info_area_for(kMachineAccounts);
        DWORD error = GetLastError();
        std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
        deleteTree(loggerFileFolder(sandbox)); // each case reads its own lines
        if (c.error == 0) {
            EXPECT_EQ(created, 1);
            EXPECT_EQ(sharedMappingStart(8), defaults);
            EXPECT_EQ(readFileBytes(sandbox.backingFile()), defaultArea())
                << "the defaults went to the backing file";
            const std::vector<AceView> expected = {mappingAce(L"S-1-5-18", 0x00030006),
                                                   mappingAce(L"S-1-5-32-544", 0x00030006),
                                                   mappingAce(L"S-1-5-32-545", 0x00000004)};
            EXPECT_EQ(sharedMappingDacl().aces, expected);
            EXPECT_EQ(
                linesWith(log, ", Mapping object has existed already. It is taken over").size(),
                1u);
            EXPECT_TRUE(events.events().empty()) << "a take-over is no event";
        } else {
            EXPECT_EQ(created, 0);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(g_shm.shm_file, nullptr);
            EXPECT_EQ(g_shm.shm_mapping, nullptr);
            EXPECT_EQ(g_shm.shm_base, nullptr);
            EXPECT_EQ(sharedMappingStart(kAreaBytes), heldBefore)
                << "the other process's contents changed";
            EXPECT_EQ(snapshotFile(otherFile), otherBefore) << "the other file changed";
            // Refused before or after it was emptied, the area is as it was.
            EXPECT_EQ(readFileBytes(sandbox.backingFile()), earlier);
            std::vector<std::string> refused = linesWith(log, std::string(", ") + c.refusal);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_NE(refused[0].find("[Error], FILE=lumoShmAccessPrvInfo, "
                                      "FUNC=initialize_softlumoip_info_area, LINE="),
                      std::string::npos)
                << refused[0];
            EXPECT_NE(refused[0].find("errorCode=0x1100fe61000000b7"), std::string::npos)
                << refused[0];
            // One over this file keeps it open for writing: creation stops
            // when it opens the file, before it makes a mapping.
            std::vector<std::string> step = linesWith(log, ", CreateFileMapping failed");
            ASSERT_EQ(step.size(), c.backing == Backing::kThisFile ? 0u : 1u);
            if (!step.empty()) {
                EXPECT_NE(step[0].find("errorCode=0x1100fee1000000b7"), std::string::npos)
                    << step[0];
            }
            EXPECT_TRUE(linesWith(log, "It is taken over").empty());
            // The refusal is also an event of the Application log.
            const std::vector<RecordedEvent> reported = events.events();
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].type, 1); // EVENTLOG_ERROR_TYPE
            EXPECT_EQ(reported[0].id, 0xC0000002u);
            ASSERT_EQ(reported[0].inserts.size(), 3u);
            EXPECT_EQ(reported[0].inserts[0], L"Global\\lumo_shm_prvinfo");
            const std::string refusal = c.refusal;
            const size_t owner = refusal.find(". owner=");
            EXPECT_EQ(reported[0].inserts[1],
                      std::wstring(refusal.begin(), refusal.begin() + owner));
            const std::wstring sid(refusal.begin() + owner + 8, refusal.end());
            EXPECT_EQ(reported[0].inserts[2].compare(0, sid.size(), sid), 0)
                << "owner "
                << std::string(reported[0].inserts[2].begin(), reported[0].inserts[2].end());
        }
        detach_softlumoip_info_area();
        EXPECT_EQ(other.stop(), 0);
    }
}

// A creation that fails after the backing file was emptied (here: the shared
// mapping's name is held by a trusted section that does not map this file)
// gives an earlier file its bytes back, whatever they were, and removes a
// file that it made itself. Nothing here needs the log.
TEST_F(AreaTest, AFailedCreationGivesTheEarlierBytesBackOrRemovesItsOwnFile) {
    std::vector<uint8_t> earlierArea = defaultArea();
    setPayload32(earlierArea, 64, 7);
    setPayload32(earlierArea, 65, 0x20000016);
    std::vector<uint8_t> notAnArea(3000);
    for (size_t i = 0; i < notAnArea.size(); ++i)
        notAnArea[i] = static_cast<uint8_t>(i * 7 + 1);
    struct Case {
        const char* what;
        bool existed;
        std::vector<uint8_t> before;
    };
    const Case cases[] = {{"an earlier area", true, earlierArea},
                          {"a longer file that holds no area", true, notAnArea},
                          {"an empty file", true, {}},
                          {"no file", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(sandbox.backingFile().c_str());
        if (c.existed)
            writeArea(c.before);
        HeldMapping other(L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", L"pagefile");
        ASSERT_TRUE(other.ready());
        SetLastError(0);
        EXPECT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 0);
        EXPECT_EQ(GetLastError(), 183u) << "not refused at the mapping, after the file was emptied";
        EXPECT_EQ(g_shm.shm_file, nullptr);
        EXPECT_EQ(g_shm.shm_base, nullptr);
        const bool exists =
            GetFileAttributesW(sandbox.backingFile().c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(exists, c.existed)
            << (c.existed ? "the earlier file was removed" : "the file this creation made stayed");
        if (c.existed) {
            EXPECT_EQ(readFileBytes(sandbox.backingFile()), c.before)
                << "the earlier bytes did not come back";
        }
        EXPECT_EQ(other.stop(), 0);
    }
}

// A second stack started with another profile folder while a tool still
// holds the first stack's shared mapping: the object maps the first stack's
// file, so the second refuses it and writes nothing there, nor into its own.
TEST_F(AreaTest, AStackWithAnotherProfileDoesNotWriteThroughTheFirstStacksMapping) {
    Stack first(L"--interval 10 --stop-reason 7");
    ASSERT_TRUE(first.ready());
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    ASSERT_EQ(first.stop(), 0);
    const FileSnapshot firstFile = snapshotFile(sandbox.backingFile());
    ASSERT_EQ(readRecord32(65), 7u);

    const std::wstring otherProfile = sandbox.root() + L"\\OtherProgramData";
    createFolders(otherProfile);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", otherProfile.c_str()); // the child inherits it
    Stack second(L"--interval 10");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    EXPECT_FALSE(second.ready()) << "the second stack took the first one's mapping over";
    EXPECT_EQ(second.stop(), 1);
    EXPECT_EQ(snapshotFile(sandbox.backingFile()), firstFile);
    EXPECT_EQ(readRecord32(65), 7u) << "the tool still sees the first stack's values";
    EXPECT_TRUE(
        readFileBytes(otherProfile + expected::kDataFolderBelowProfile + expected::kBackingFileName)
            .empty())
        << "the second stack's own file holds no area";
}

// A reader may hold a record's lock, or the lock of all records, as long as
// it likes; it does not keep the area from being made: the defaults go past
// it, record by record, after the 100 ms wait for the lock of all records.
TEST_F(AreaTest, DefaultsAreWrittenPastAReadersLocks) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint8_t record;
    };
    for (const Case& c :
         {Case{"record 5", expected::kLockOne, 5}, Case{"all records", expected::kLockAll, 0}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before = defaultArea();
        setPayload32(before, 5, 0x5555);
        setPayload32(before, 65, 7);
        writeArea(before);
        PeerLock reader(c.kind, c.record);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_GE(waited, 100.0) << "the lock of all records was not waited for";
        // Read from the view: the reader still holds its lock.
        EXPECT_EQ(std::vector<uint8_t>(g_shm.shm_base.get(), g_shm.shm_base.get() + kAreaBytes),
                  defaultArea());
        reader.release();
        EXPECT_EQ(readRecord32(5), 0u);
        EXPECT_EQ(readRecord32(65), 0u);
        ASSERT_EQ(detach_softlumoip_info_area(), 1);
    }
}

// A trusted owner's object over this backing file, but too small for the
// area, is refused before anything of it is changed.
TEST_F(AreaTest, ASharedMappingTooSmallForTheAreaIsNotTakenOver) {
    writeDefaultArea();
    HeldMapping other(L"O:selfD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)",
                      L"file:" + sandbox.backingFile(), L"1000");
    ASSERT_TRUE(other.ready());
    const DaclView before = sharedMappingDacl();
    ASSERT_EQ(before.aces.size(), 3u);
    const std::vector<uint8_t> heldBefore = sharedMappingStart(1000);
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 0);
    std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
    EXPECT_EQ(g_shm.shm_file, nullptr);
    EXPECT_EQ(g_shm.shm_mapping, nullptr);
    EXPECT_EQ(g_shm.shm_base, nullptr);
    EXPECT_EQ(sharedMappingDacl().aces, before.aces) << "the other process's DACL changed";
    EXPECT_EQ(sharedMappingStart(1000), heldBefore);
    EXPECT_TRUE(linesWith(log, "Mapping object has existed already").empty());
    std::vector<std::string> refused = linesWith(log, ", MapViewOfFile failed");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("[Error], FILE=lumoShmAccessPrvInfo, "
                              "FUNC=initialize_softlumoip_info_area, LINE="),
              std::string::npos)
        << refused[0];
    EXPECT_EQ(linesWith(log, ", CreateFileMapping failed").size(), 1u);
    EXPECT_EQ(other.stop(), 0);
}

} // namespace
