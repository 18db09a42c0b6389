// What a user without any privilege can make or hold around a running stack:
// objects of other kinds under the area's mapping name, a record file of
// another account's, a stack process it may not open, a child started with
// handle inheritance. None stops the stack, fools its readers or gets its
// handles; beside each, the normal path.
#include "area_fixture.h"

#include <algorithm>
#include <cstring>

#include "shm/attachment_state.h"
#include "shm/presence_seam.h"
#include "shm/stack_claim.h"
#include "shm/stack_security.h"
#include "support/foreign_owner.h"
#include "support/log_files.h"
#include "support/steered_process.h"

using namespace tqtest;

namespace {

std::wstring recordFile(const Sandbox& sandbox) {
    return sandbox.dataFolder() + L"\\zep_stack.record";
}

uint64_t creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    EXPECT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
    return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
void put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A record file's 32 bytes: sequence, process ID, the backing file's volume
// serial number, 0, its file index, the process's start time.
std::vector<uint8_t> recordBytes(uint32_t sequence, uint32_t process, const std::wstring& backing,
                                 uint64_t start) {
    std::vector<uint8_t> bytes(32, 0);
    put32(bytes, 0, sequence);
    put32(bytes, 4, process);
    if (!backing.empty()) {
        tq::UniqueFile file(CreateFileW(backing.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(file && GetFileInformationByHandle(file.get(), &info));
        put32(bytes, 8, info.dwVolumeSerialNumber);
        put64(bytes, 16, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    }
    put64(bytes, 24, start);
    return bytes;
}

struct Shown {
    uint32_t id = 99;
    uint64_t start = 99;
    int result = 99;
    bool operator==(const Shown& o) const {
        return id == o.id && start == o.start && result == o.result;
    }
};
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{result " << s.result << ", process " << s.id << ", start " << s.start << "}";
}
Shown stackProcess() {
    Shown shown;
    shown.result = query_stack_process(&shown.id, &shown.start);
    return shown;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class StackNames : public AreaTest {
  protected:
    // The lines logged meanwhile, without time and source line.
    std::vector<std::string> loggedLines() {
        std::vector<std::string> lines;
        for (const std::string& line : stopLoggingAndReadLog(sandbox))
            lines.push_back(withoutTimeAndLine(line));
        deleteTree(loggerFileFolder(sandbox));
        return lines;
    }
    void expectLogged(const std::vector<std::string>& lines, const std::string& line) {
        EXPECT_TRUE(contains(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
    }
};

// The stack writes its record into the file beside its claim, readable by
// its readers and writable by its accounts alone (under Wine a file's
// rights show as its Unix mode: what matters is that no ordinary account may
// write); a second publish writes the same view again; letting go leaves a
// record of no stack.
TEST_F(StackNames, TheStackWritesItsRecordFileAndClearsItWhenItLetsGo) {
    ASSERT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
    const uint64_t start = creationTime(GetCurrentProcess());
    EXPECT_EQ(readFileBytes(recordFile(sandbox)),
              recordBytes(2, GetCurrentProcessId(), sandbox.backingFile(), start));
    EXPECT_EQ(stackProcess(), (Shown{GetCurrentProcessId(), start, 1}));
    const DaclView rights = fileDacl(recordFile(sandbox));
    EXPECT_TRUE(rights.present);
    for (const AceView& ace : rights.aces)
        for (const wchar_t* ordinary : {L"S-1-1-0", L"S-1-5-32-545", L"S-1-5-11"})
            if (ace.sid == ordinary && ace.type == ACCESS_ALLOWED_ACE_TYPE) {
                EXPECT_EQ(ace.mask & 0x500D0156u, 0u) << "an ordinary account may write the record";
            }

    const void* const view = g_shm.stack_record_view.get();
    publish_stack_process("test", kMachineMappingRights);
    EXPECT_EQ(g_shm.stack_record_view.get(), view) << "a second view";
    EXPECT_EQ(readFileBytes(recordFile(sandbox)),
              recordBytes(4, GetCurrentProcessId(), sandbox.backingFile(), start));

    ASSERT_EQ(detach_softlumoip_info_area(), 1);
    EXPECT_FALSE(g_shm.stack_record);
    EXPECT_EQ(readFileBytes(recordFile(sandbox)), recordBytes(6, 0, L"", 0));
    EXPECT_EQ(stackProcess(), (Shown{0, 0, 1}));
}

// A record file that another account made (owners through the owner seam,
// which Wine cannot set) names a live process as the stack of this very
// file: presence does not believe it, and a stack that starts leaves it as
// it is and runs without a record. Beside it, the same record of a trusted
// owner is believed.
TEST_F(StackNames, ARecordFileTheOwnerRuleRefusesFoolsNoOneAndStopsNoStack) {
    writeDefaultArea();
    const std::wstring record = recordFile(sandbox);
    const std::string path = narrow(record);
    HeldRecord planted(record, sandbox.backingFile());
    ASSERT_TRUE(planted.ready());
    const std::vector<uint8_t> plantedBytes = readFileBytes(record);
    {
        ForeignOwners owners;
        owners.own(record);
        ASSERT_EQ(log_start(), 1);
        EXPECT_EQ(stackProcess(), (Shown{0, 0, 1}));
        EXPECT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
        EXPECT_FALSE(g_shm.stack_record);
        EXPECT_EQ(stackProcess(), (Shown{0, 0, 1}));
        const std::vector<std::string> lines = loggedLines();
        expectLogged(lines, "[Warn ], FILE=lumoShmAccessPrvInfo, FUNC=query_stack_process, "
                            "errorCode=0x1000fe6120000123, The stack process record has an "
                            "untrusted owner. It is not used. path=" +
                                path + " owner=" + kForeignOwnerSid);
        expectLogged(lines, "[Warn ], FILE=lumoShmAccessPrvInfo, "
                            "FUNC=initialize_softlumoip_info_area, errorCode=0x1000fe6120000123, "
                            "The stack process record has an untrusted owner. path=" +
                                path + " owner=" + kForeignOwnerSid);
        ASSERT_EQ(detach_softlumoip_info_area(), 1);
        EXPECT_EQ(readFileBytes(record), plantedBytes) << "the planted record was written";
    }
    EXPECT_EQ(stackProcess(),
              (Shown{planted.process().processId(), creationTime(planted.process().handle()), 1}));
    EXPECT_EQ(planted.stop(), 0);
}

// Any user may make an event, a mutex, a semaphore or a waitable timer under
// "Global\": the stack then maps its file without a name, says so, and
// publishes through it; the object is left as it is.
TEST_F(StackNames, TheStackPublishesThroughItsFilePastAnObjectOfAnotherKind) {
    struct Case {
        const wchar_t* kind;
        const char* held; // as the warning names it
    };
    const Case cases[] = {
        {L"event", "an event"},
        {L"mutex", "a mutex"},
        {L"semaphore", "a semaphore"},
        {L"timer", "a waitable timer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        writeDefaultArea();
        HeldObject planted(c.kind, L"Global\\lumo_shm_prvinfo", L"O:LSD:(A;;GA;;;WD)");
        ASSERT_TRUE(planted.ready());
        ASSERT_EQ(log_start(), 1);
        ASSERT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
        const uint32_t value = 0x77;
        EXPECT_EQ(write_data_to_softlumoip_info_area(10, &value, sizeof value, 50), 4u);
        EXPECT_EQ(stackProcess(),
                  (Shown{GetCurrentProcessId(), creationTime(GetCurrentProcess()), 1}));
        expectLogged(loggedLines(),
                     std::string("[Warn ], FILE=lumoShmAccessPrvInfo, "
                                 "FUNC=initialize_softlumoip_info_area, "
                                 "errorCode=0x1000fe6100000006, Mapping object name is held by ") +
                         c.held +
                         ". The area is published through the backing file alone. "
                         "name=Global\\lumo_shm_prvinfo owner=S-1-5-19");
        std::vector<uint8_t> expected = defaultArea();
        setPayload32(expected, 10, 0x77);
        EXPECT_EQ(readFileBytes(sandbox.backingFile()), expected) << "not written through the file";
        ASSERT_EQ(detach_softlumoip_info_area(), 1);
        EXPECT_EQ(planted.stop(), 0) << "the planted object was touched";
    }
}

int g_deniedOpens = 0;

// What a standard user meets on Windows opening the process of a stack that
// runs as a LocalSystem service.
HANDLE deniedOpen(DWORD, DWORD) {
    ++g_deniedOpens;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

class DeniedProcessOpen {
  public:
    explicit DeniedProcessOpen(bool denied)
        : previous_(set_stack_process_open(denied ? deniedOpen : nullptr)) {
        g_deniedOpens = 0;
    }
    ~DeniedProcessOpen() { set_stack_process_open(previous_); }
    DeniedProcessOpen(const DeniedProcessOpen&) = delete;
    DeniedProcessOpen& operator=(const DeniedProcessOpen&) = delete;

  private:
    StackProcessOpen previous_;
};

// Presence needs no right on the stack's process: where this user may not
// open it, the system's process list names it all the same. Ended is told
// from the process having exited: a killed stack whose handle is still open
// here, or a process that ended with 259 (STILL_ACTIVE) as its status, is
// no stack. Beside it, the same with the process opened.
TEST_F(StackNames, PresenceNeedsNoRightOnTheStacksProcess) {
    writeDefaultArea();
    ChildProcess ended(siblingProgram(L"area_holder.exe"), L"exit 259");
    ASSERT_EQ(ended.wait(), 259);
    for (bool denied : {true, false}) {
        SCOPED_TRACE(denied ? "the process may not be opened" : "the process is opened");
        NamedEvent ready(uniqueObjectName(L"stack-ready"));
        ChildProcess stack(siblingProgram(L"tqzep-stack.exe"),
                           L"--interval 10 --ready-event " + ready.name() + L" --stop-event " +
                               uniqueObjectName(L"stack-stop"));
        ASSERT_TRUE(stack.waitFor(ready));
        DeniedProcessOpen open(denied);
        EXPECT_EQ(stackProcess(), (Shown{stack.processId(), creationTime(stack.handle()), 1}));
        stack.kill(); // its handle stays open here: the ended process is still known
        EXPECT_EQ(stackProcess(), (Shown{0, 0, 1}));

        // A record of the stack's, as a stack that ended so would leave it.
        writeFileBytes(recordFile(sandbox), recordBytes(2, ended.processId(), sandbox.backingFile(),
                                                        creationTime(ended.handle())));
        EXPECT_EQ(stackProcess(), (Shown{0, 0, 1}));
        EXPECT_EQ(g_deniedOpens, denied ? 3 : 0);
    }
}

// A record rewritten again and again, each time whole, under its sequence:
// presence names one of the two processes it names in turn, each call, and
// never pairs one's process ID with the other's start time (which would
// show no stack). A record left halfway written (its sequence odd) shows
// no stack.
TEST_F(StackNames, PresenceReadsWholeRecords) {
    writeDefaultArea();
    const Shown test{GetCurrentProcessId(), creationTime(GetCurrentProcess()), 1};
    {
        SteeredProcess writer(
            L"area_holder.exe", [&](const std::wstring& ready, const std::wstring& stop) {
                return L"flip " + ready + L" " + stop + L" " + sandbox.backingFile() + L" " +
                       recordFile(sandbox) + L" " + std::to_wstring(GetCurrentProcessId());
            });
        ASSERT_TRUE(writer.ready());
        const Shown other{writer.process().processId(), creationTime(writer.process().handle()), 1};
        int mixed = 0;
        for (int query = 0; query < 300; ++query) {
            const Shown shown = stackProcess();
            if (!(shown == test) && !(shown == other))
                ++mixed;
        }
        EXPECT_EQ(mixed, 0) << "answers that were neither process";
        EXPECT_EQ(writer.stop(), 0);
    }
    writeFileBytes(recordFile(sandbox),
                   recordBytes(3, GetCurrentProcessId(), sandbox.backingFile(), test.start));
    EXPECT_EQ(stackProcess(), (Shown{0, 0, 1}));
    writeFileBytes(recordFile(sandbox),
                   recordBytes(4, GetCurrentProcessId(), sandbox.backingFile(), test.start));
    EXPECT_EQ(stackProcess(), test);
}

// Handles of the area, its claim, its record and the stack's stop event are
// not inheritable: a child started with handle inheritance, told their
// values, holds none of them. Beside them, an inheritable event of the test's
// own reaches it.
TEST_F(StackNames, AChildStartedWithInheritanceGetsNoHandleOfTheArea) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    tq::UniqueHandle own(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(static_cast<bool>(own));
    auto value = [](HANDLE handle) { return std::to_wstring(reinterpret_cast<uintptr_t>(handle)); };
    auto heldByAChild = [&](const std::wstring& told) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(createProcess(siblingProgram(L"area_holder.exe"),
                                  L"probe " + told + L" event:" + value(own.get()), true, startup,
                                  info));
        tq::UniqueHandle process(info.hProcess), thread(info.hThread);
        DWORD status = 99;
        EXPECT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeProcess(process.get(), &status));
        return status;
    };
    const std::wstring claim = sandbox.dataFolder() + L"\\zep_stack.claim";

    // The stack's: file, mapping, claim, record, and an event made as the stop event is.
    ASSERT_EQ(initialize_softlumoip_info_area_for(kMachineAccounts), 1);
    StackObjectSecurity security;
    ASSERT_TRUE(security.build(kMachineMappingRights, {EVENT_ALL_ACCESS, SYNCHRONIZE, 0}));
    tq::UniqueHandle stop(CreateEventW(security.attributes(), TRUE, FALSE, nullptr));
    ASSERT_TRUE(static_cast<bool>(stop));
    EXPECT_EQ(heldByAChild(L"file:" + value(g_shm.shm_file.get()) + L":" + sandbox.backingFile() +
                           L" mapping:" + value(g_shm.shm_mapping.get()) + L" file:" +
                           value(g_shm.stack_claim.get()) + L":" + claim + L" file:" +
                           value(g_shm.stack_record.get()) + L":" + recordFile(sandbox) +
                           L" event:" + value(stop.get())),
              1u << 5)
        << "bit n: the n-th value is held";
    ASSERT_EQ(detach_softlumoip_info_area(), 1);

    // A reader's: file and mapping, shared, private or its fallback.
    struct Reader {
        const char* what;
        const wchar_t* planted; // under the shared name, or none
    };
    for (const Reader& r : {Reader{"shared mapping", nullptr}, Reader{"private", L"event"},
                            Reader{"fallback", L""}}) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<SharedMapping> shared;
        std::unique_ptr<HeldObject> planted;
        if (r.planted == nullptr)
            shared = std::make_unique<SharedMapping>(sandbox.backingFile());
        else if (*r.planted != L'\0')
            planted = std::make_unique<HeldObject>(r.planted, L"Global\\lumo_shm_prvinfo",
                                                   L"O:LSD:(A;;GA;;;WD)");
        ASSERT_TRUE(planted == nullptr || planted->ready());
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        EXPECT_EQ(heldByAChild(L"file:" + value(g_shm.shm_file.get()) + L":" +
                               sandbox.backingFile() + L" mapping:" +
                               value(g_shm.shm_mapping.get())),
                  1u << 2);
        ASSERT_EQ(detach_softlumoip_info_area(), 1);
    }
}

} // namespace
