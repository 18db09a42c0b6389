// tqzep-stack's command line, the product files it writes for a trial, and
// --stop, which reaches the simulator that holds the status area.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/area_file.h"
#include "support/log_files.h"
#include "support/peer_lock.h"
#include "support/steered_process.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using TqzepStack = TqzepctlTest;

std::wstring stackProgram() {
    return siblingProgram(L"tqzep-stack.exe");
}

TEST_F(TqzepStack, HelpAndWrongCommandLines) {
    for (const wchar_t* args : {L"--help", L"-h"}) {
        ToolRun help = run(args, stackProgram());
        EXPECT_EQ(help.exitCode, 0) << narrow(args);
        EXPECT_EQ(help.err, "");
        const std::vector<std::string> shown = lines(help.out);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0],
                  "usage: tqzep-stack [--accounts NAME:rw,NAME:r,...] [--interval MS] [--ticks N]");
        for (const char* line :
             {"  --ticks N            updates before it stops by itself (default 0: runs until "
              "stopped)",
              "  --interval MS        milliseconds between updates, from 1 (default 250)",
              "  --install-files      the install step, run as an administrator: makes or repairs",
              "  tqzep-stack --install-files && tqzep-stack --interval 100"})
            EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
    }
    struct Case {
        std::wstring args;
        std::string message;
    };
    const Case cases[] = {
        {L"--frobnicate", "unknown option: --frobnicate"},
        {L"now", "unexpected argument: now"},
        {L"--interval", "--interval must be a number of milliseconds from 1: (missing)"},
        {L"--interval 0", "--interval must be a number of milliseconds from 1: 0"},
        {L"--interval=x", "--interval must be a number of milliseconds from 1: x"},
        {L"--ticks -1", "--ticks must be a number (0: until stopped): -1"},
        {L"--stop-reason 4294967296",
         "--stop-reason must be a 32-bit number (0x for hexadecimal): 4294967296"},
        {L"--stop=yes", "--stop takes no value: --stop=yes"},
        {L"--service=yes", "--service takes no value: --service=yes"},
        {L"--stop-event=", "--stop-event needs an event name: "},
        {L"--accounts SYSTEM", "--accounts takes NAME:rw or NAME:r, separated by commas: SYSTEM"},
        {L"--accounts=SYSTEM:x",
         "--accounts takes NAME:rw or NAME:r, separated by commas: SYSTEM:x"},
        {L"--accounts A:r,B:r,C:r,D:r,E:r,F:r",
         "--accounts takes one to five accounts: A:r,B:r,C:r,D:r,E:r,F:r"},
        // What does not go together is refused rather than partly ignored.
        {L"--install-files --stop", "--install-files and --stop do not go together"},
        {L"--stop --interval 5", "--interval does not go with --stop"},
        {L"--stop --service", "--service does not go with --stop"},
        {L"--stop-reason 3 --stop", "--stop-reason does not go with --stop"},
        {L"--install-files --stop-event x", "--stop-event does not go with --install-files"},
        {L"--install-files --interval 5", "--interval does not go with --install-files"},
        // A ready event that is not there would never be set.
        {L"--ready-event Local\\tqzep-no-such-event",
         "--ready-event Local\\tqzep-no-such-event: no such event (the caller makes it before "
         "starting the simulator); error 0x00000002 (file not found)"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args, stackProgram());
        EXPECT_EQ(r.exitCode, 2) << narrow(c.args);
        EXPECT_EQ(r.out, "") << narrow(c.args);
        EXPECT_EQ(r.err, "tqzep-stack: " + c.message + "\nsee 'tqzep-stack --help'\n")
            << narrow(c.args);
    }
}

// The files an installed stack has, where the library reads them: written
// when missing, never over one that is there.
TEST_F(TqzepStack, InstallFilesWritesWhatIsMissingOnly) {
    const std::string revision = narrow(revisionFile(sandbox));
    const std::string config = narrow(configFile(sandbox));
    ToolRun first = run(L"--install-files", stackProgram());
    EXPECT_EQ(first.exitCode, 0) << first.err;
    const std::string ready =
        "product folders ready below " + narrow(sandbox.allUsersProfile()) + "\n";
    EXPECT_EQ(first.out, ready + "wrote " + revision + "\nwrote " + config + "\n");
    std::vector<uint8_t> bytes = readFileBytes(configFile(sandbox));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[LumoIP]\r\nDom=1\r\nStn=1\r\n");
    EXPECT_EQ(run(L"revision").out, "R1.00.00\n");
    EXPECT_EQ(run(L"config get").out, "Dom=1\nStn=1\n");

    // Changed files are kept as they are.
    ASSERT_EQ(run(L"config set 7 8").exitCode, 0);
    writeFileText(revisionFile(sandbox), "R9.00.00T2030\n");
    ToolRun again = run(L"--install-files", stackProgram());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, ready + "kept " + revision + " (it is there already)\nkept " + config +
                             " (it is there already)\n");
    EXPECT_EQ(run(L"revision").out, "R9.00.00\n");
    EXPECT_EQ(run(L"config get").out, "Dom=7\nStn=8\n");

    // Only the missing one is written.
    DeleteFileW(revisionFile(sandbox).c_str());
    ToolRun one = run(L"--install-files", stackProgram());
    EXPECT_EQ(one.out,
              ready + "wrote " + revision + "\nkept " + config + " (it is there already)\n");
}

// On a machine where nothing of the product exists yet, the install step
// makes the folders that the stack, a user's tool and the installer's own
// log then use; what it did is in the product's log.
TEST_F(TqzepStack, InstallFilesMakesTheFoldersTheStackAndToolsUse) {
    const std::wstring stack =
        sandbox.allUsersProfile() + L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack";
    deleteTree(sandbox.allUsersProfile() + L"\\Tessaly");
    ToolRun install = run(L"--install-files", stackProgram());
    ASSERT_EQ(install.exitCode, 0) << install.err;
    for (const wchar_t* folder : {L"\\Core\\Data", L"\\LumoIPMng\\Config", L"\\Common\\Config",
                                  L"\\Common\\Log\\TQZEPManager"})
        EXPECT_TRUE(GetFileAttributesW((stack + folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            << narrow(folder);
    const std::wstring logFolder = stack + L"\\Common\\Log\\TQZEPManager";
    EXPECT_EQ(linesWith(allLogLines(logFolder),
                        "Folder [" + narrow(sandbox.allUsersProfile()) + "\\Tessaly] made.")
                  .size(),
              1u);

    EXPECT_EQ(run(L"revision").out, "R1.00.00\n");
    ToolRun simulator = run(L"--ticks 1 --interval 1", stackProgram());
    EXPECT_EQ(simulator.exitCode, 0) << simulator.err;
    EXPECT_TRUE(fileExists(stack + L"\\Core\\Data\\zep_status.bin"));
    EXPECT_EQ(run(L"read 64").exitCode, 0);
    // The tools' processes made nothing but their log files.
    EXPECT_EQ(entriesBelow(logFolder).size(), filesIn(logFolder, L"*.log").size());
}

// A tool run with a profile folder that does not exist makes nothing there.
TEST_F(TqzepStack, ToolsMakeNothingBelowAMissingProfileFolder) {
    const std::wstring missing = sandbox.root() + L"\\nonexistent";
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", missing.c_str()); // restored with the sandbox
    run(L"status");
    run(L"read 4");
    EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TqzepStack, InstallFilesNamesAnUnusableVariable) {
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr); // restored with the sandbox
    ToolRun unset = run(L"--install-files", stackProgram());
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_EQ(unset.out, "wrote " + narrow(revisionFile(sandbox)) + "\n");
    EXPECT_EQ(unset.err, "tqzep-stack: product folders not ready: ALLUSERSPROFILE is not set.\n"
                         "tqzep-stack: ALLUSERSPROFILE is not set\n");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", L"relative\\folder");
    ToolRun relative = run(L"--install-files", stackProgram());
    EXPECT_EQ(relative.exitCode, 1);
    EXPECT_EQ(relative.err,
              "tqzep-stack: product folders not ready: The folder [relative\\folder] is not an "
              "absolute path.\n"
              "tqzep-stack: ALLUSERSPROFILE is not an absolute path: relative\\folder\n");
}

// The install step takes the data folder's accounts: an unknown one fails
// the data folder's grant, a known one is granted.
TEST_F(TqzepStack, InstallFilesLooksUpTheDataFolderAccounts) {
    ToolRun install = run(L"--install-files --accounts nosuch-account:rw", stackProgram());
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_EQ(install.err, "tqzep-stack: product folders not ready: Folder [" +
                               narrow(sandbox.allUsersProfile()) +
                               "\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data]: "
                               "its access rights cannot be set.\n");
    ToolRun guests = run(L"--install-files --accounts Guests:r", stackProgram());
    EXPECT_EQ(guests.exitCode, 0) << guests.err;
}

// An account that cannot be looked up stops the stack before it touches the
// area: a file an earlier run left keeps its bytes, and none is left behind
// where there was none.
TEST_F(TqzepStack, AnUnknownAccountIsNamedAndTheAreaStaysAsItWas) {
    const struct {
        const char* what;
        std::vector<uint8_t> before; // empty: no backing file
    } cases[] = {
        {"an earlier run's area", {0xAD, 0x6E, 0x00, 0x01, 0x2A, 0x00, 0x00, 0x00}},
        {"no backing file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before.empty())
            deleteTree(sandbox.dataFolder());
        else
            writeFileBytes(sandbox.backingFile(), c.before);
        ToolRun r = run(L"--accounts SYSTEM:rw,nobody-here:r --ticks 1", stackProgram());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err).at(0), "tqzep-stack: status area not created: no account named "
                                      "nobody-here (--accounts); error 0x00000534 (no such "
                                      "account)")
            << r.err;
        if (c.before.empty())
            EXPECT_FALSE(fileExists(sandbox.backingFile()));
        else
            EXPECT_EQ(readFileBytes(sandbox.backingFile()), c.before);
    }
}

// --service is for the service control manager alone: started by hand it
// makes no status area.
TEST_F(TqzepStack, ServiceModeOutsideTheServiceManagerSaysSo) {
    ToolRun r = run(L"--service --ticks 1", stackProgram());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tqzep-stack: --service runs only when the service control manager starts "
                     "it (error 0x00000427 (not started by the service control manager))\n");
    EXPECT_FALSE(fileExists(sandbox.backingFile()));
}

TEST_F(TqzepStack, StopWithoutARunningSimulatorSaysSo) {
    const std::wstring event = uniqueObjectName(L"nobody");
    ToolRun r = run(L"--stop --stop-event=" + event, stackProgram());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "tqzep-stack: no simulator is running (no stop event " + narrow(event) + ")\n");
}

// A second simulator that cannot start leaves the first one's stop event
// alone: --stop still stops the first, and one started after it is not
// stopped by the signal meant for the first.
TEST_F(TqzepStack, StopReachesTheSimulatorThatHoldsTheArea) {
    LiveStack first;
    ASSERT_TRUE(first.waitReady());
    const std::wstring sameEvent = L" --stop-event " + first.stopEvent();
    ToolRun second = run(L"--interval 5" + sameEvent, stackProgram());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(lines(second.err).at(0),
              "tqzep-stack: another stack holds the status area and runs; it is left as it is "
              "(error 0x20000121 (another stack holds the status area))");

    ToolRun stop = run(L"--stop" + sameEvent, stackProgram());
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.err, "");
    EXPECT_EQ(stop.out, "tqzep-stack: stopped the simulator of " + narrow(first.stopEvent()) +
                            "; it has let go of " + narrow(sandbox.backingFile()) + "\n");
    EXPECT_EQ(first.stop(), 0) << "it ended as asked";
    // --stop waits until the area is let go of.
    EXPECT_NE(withoutStackProcess(lines(run(L"status").out).at(0)), "stack:          running");

    LiveStack third;
    ASSERT_TRUE(third.waitReady());
    Sleep(300);
    EXPECT_EQ(withoutStackProcess(lines(run(L"status").out).at(0)), "stack:          running");
}

bool isSet(const std::wstring& event) {
    tq::UniqueHandle opened(OpenEventW(SYNCHRONIZE, FALSE, event.c_str()));
    EXPECT_TRUE(static_cast<bool>(opened)) << narrow(event);
    return opened && WaitForSingleObject(opened.get(), 0) == WAIT_OBJECT_0;
}

// An object under the stop event's name that another account made could stop
// the stack whenever its maker likes, or keep it from starting: the
// simulator refuses it, names it and its owner, and publishes nothing.
TEST_F(TqzepStack, AStopEventNameAnotherAccountTookIsRefused) {
    struct Case {
        const char* what;
        const wchar_t* kind;
        const wchar_t* descriptor;
        std::string message; // after "tqzep-stack: the ", with NAME for the name
    };
    const Case cases[] = {
        {"LOCAL SERVICE's event", L"event", L"O:LSD:(A;;GA;;;WD)",
         "stop event NAME has an untrusted owner (S-1-5-19); not started"},
        {"Users' event", L"event", L"O:BUD:(A;;GA;;;WD)",
         "stop event NAME has an untrusted owner (S-1-5-32-545); not started"},
        {"LOCAL SERVICE's mutex", L"mutex", L"O:LSD:(A;;GA;;;WD)",
         "name NAME is taken by a mutex (owner S-1-5-19), not an event; not started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = uniqueObjectName(L"squatted-stop");
        HeldObject squatter(c.kind, name, c.descriptor);
        ASSERT_TRUE(squatter.ready());
        ToolRun r = run(L"--interval 10 --stop-event " + name, stackProgram());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "") << "it said it was ready";
        std::string message = c.message;
        message.replace(message.find("NAME"), 4, narrow(name));
        EXPECT_EQ(r.err, "tqzep-stack: the " + message + "\n");
        if (std::wstring(c.kind) == L"event") {
            EXPECT_FALSE(isSet(name)) << "the squatter's event was touched";
        }
        EXPECT_EQ(lines(run(L"status").out).at(0), "stack:          stopped");
        EXPECT_EQ(squatter.stop(), 0);
    }
}

// --stop sets only the stack's own stop event.
TEST_F(TqzepStack, StopLeavesAnotherAccountsEventAlone) {
    const std::wstring name = uniqueObjectName(L"squatted-stop");
    HeldObject squatter(L"event", name, L"O:LSD:(A;;GA;;;WD)");
    ASSERT_TRUE(squatter.ready());
    ToolRun r = run(L"--stop --stop-event " + name, stackProgram());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tqzep-stack: the stop event " + narrow(name) +
                         " has an untrusted owner (S-1-5-19)\n");
    EXPECT_FALSE(isSet(name));
    HeldObject mutex(L"mutex", name + L"-m", L"O:LSD:(A;;GA;;;WD)");
    ASSERT_TRUE(mutex.ready());
    ToolRun other = run(L"--stop --stop-event " + name + L"-m", stackProgram());
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, "tqzep-stack: the name " + narrow(name) +
                             "-m is taken by a mutex (owner S-1-5-19), not an event\n");
}

// Beside them: an event under the name that this same account made (a --stop
// that still holds it) is the simulator's to use, reset, and --stop reaches it.
TEST_F(TqzepStack, AStopEventOfItsOwnAccountIsUsed) {
    const std::wstring name = uniqueObjectName(L"own-stop");
    HeldObject own(L"event", name, L"O:selfD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)");
    ASSERT_TRUE(own.ready());
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    ChildProcess stack(stackProgram(),
                       L"--interval 10 --stop-event " + name + L" --ready-event " + ready.name());
    ASSERT_TRUE(stack.waitFor(ready));
    EXPECT_FALSE(isSet(name));
    ToolRun stop = run(L"--stop --stop-event " + name, stackProgram());
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stack.wait(), 0);
}

// A reader that holds the state record's lock when the simulator stops: the
// stop is tried again until the reader lets go, and --stop says so; a reader
// that holds it past the tries leaves the stopped state unrecorded, and the
// simulator and --stop say that in their words and statuses.
TEST_F(TqzepStack, TheStopTellsWhetherItsStateWasRecordedPastAReadersLock) {
    struct Case {
        const char* what;
        bool letsGo; // the reader lets go during the stop
        long stopExit;
        const char* stopOut; // with EVENT and FILE
        const char* stopErr;
        long simulatorExit;
        const char* statusLine;
        long statusExit;
    };
    const Case cases[] = {
        {"lets go during the stop", true, 0,
         "tqzep-stack: stopped the simulator of EVENT; it has let go of FILE\n", "", 0,
         "stack:          stopped", 3},
        {"holds it throughout", false, 3, "",
         "tqzep-stack: the simulator of EVENT stopped and has let go of FILE, but its stopped "
         "state was not recorded: another process held the lock of its record for 5 s; error "
         "0x00000021 (lock violation (record locked)); tools show it as gone without stopping\n",
         3, "stack:          gone without stopping", 1},
    };
    auto filled = [this](std::string text, const std::wstring& event) {
        for (const auto& [name, value] :
             {std::pair<std::string, std::string>{"EVENT", narrow(event)},
              std::pair<std::string, std::string>{"FILE", narrow(sandbox.backingFile())}}) {
            const size_t at = text.find(name);
            if (at != std::string::npos)
                text.replace(at, name.size(), value);
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveStack stack(5);
        ASSERT_TRUE(stack.waitReady()); // its running state is recorded
        PeerLock reader(1, 64);
        std::thread lettingGo;
        if (c.letsGo)
            lettingGo = std::thread([&reader] {
                Sleep(500);
                reader.signalRelease();
            });
        ToolRun stop = run(L"--stop --stop-event " + stack.stopEvent(), stackProgram());
        if (lettingGo.joinable())
            lettingGo.join();
        EXPECT_EQ(stop.exitCode, c.stopExit);
        EXPECT_EQ(stop.out, filled(c.stopOut, stack.stopEvent()));
        EXPECT_EQ(stop.err, filled(c.stopErr, stack.stopEvent()));
        EXPECT_EQ(stack.stop(), c.simulatorExit);
        reader.release();
        ToolRun status = run(L"status");
        EXPECT_EQ(lines(status.out).at(0), c.statusLine);
        EXPECT_EQ(status.exitCode, c.statusExit);
    }
}

// --stop names the file the simulator held, whatever its own ALLUSERSPROFILE
// gives: the simulator publishes it beside its stop event.
TEST_F(TqzepStack, StopNamesTheFileTheSimulatorHeldWhateverItsOwnProfile) {
    const std::wstring other = sandbox.root() + L"\\other-profile";
    CreateDirectoryW(other.c_str(), nullptr);
    const struct {
        const char* what;
        const wchar_t* profile; // --stop's; null: unset
    } cases[] = {
        {"another profile folder", other.c_str()},
        {"no profile", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LiveStack stack(5);
        ASSERT_TRUE(stack.waitReady());
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", c.profile);
        ToolRun stop = run(L"--stop --stop-event " + stack.stopEvent(), stackProgram());
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
        EXPECT_EQ(stop.exitCode, 0) << stop.err;
        EXPECT_EQ(stop.out, "tqzep-stack: stopped the simulator of " + narrow(stack.stopEvent()) +
                                "; it has let go of " + narrow(sandbox.backingFile()) + "\n");
        EXPECT_EQ(stack.stop(), 0);
        EXPECT_EQ(lines(run(L"status").out).at(0), "stack:          stopped");
    }
}

// A stop notice that another account made under the notice's name could name
// any file: the simulator runs without one, and --stop says that it cannot
// tell which file the simulator held.
TEST_F(TqzepStack, AStopNoticeAnotherAccountMadeIsNotBelieved) {
    const std::wstring event = uniqueObjectName(L"noticed-stop");
    HeldMapping planted(L"O:LSD:(A;;GA;;;WD)", L"pagefile", L"1672", (event + L"-notice").c_str());
    ASSERT_TRUE(planted.ready());
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    ChildProcess stack(stackProgram(),
                       L"--interval 10 --stop-event " + event + L" --ready-event " + ready.name());
    ASSERT_TRUE(stack.waitFor(ready));
    ToolRun stop = run(L"--stop --stop-event " + event, stackProgram());
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "tqzep-stack: stopped the simulator of " + narrow(event) +
                            "; no stack holds " + narrow(sandbox.backingFile()) +
                            " now (which file the simulator held cannot be told: it published no "
                            "stop notice)\n");
    EXPECT_EQ(stack.wait(), 0);
    EXPECT_EQ(planted.stop(), 0) << "the planted notice was touched";
}

// Any user may make an event, a mutex, a semaphore or a waitable timer under
// "Global\" (and "Local\"), without any privilege, under the names of the
// area's mapping and its reader's fallback, and the name the stack's process
// record once had: before the stack starts, or taking every name the moment
// it is free, as a planter waits for a restart. None keeps the stack from
// starting and publishing through its file, a reader from reading its live
// values, presence from naming it or --stop from ending it; none is touched.
TEST_F(TqzepStack, ObjectsOfOtherKindsUnderTheAreasNamesBlockNothing) {
    struct Case {
        const wchar_t* kind;
        const wchar_t* name;
        bool taking; // takes the name whenever it is free
    };
    const Case cases[] = {
        {L"event", L"Global\\lumo_shm_prvinfo", false},
        {L"mutex", L"Global\\lumo_shm_prvinfo", false},
        {L"semaphore", L"Global\\lumo_shm_prvinfo", false},
        {L"timer", L"Global\\lumo_shm_prvinfo", false},
        {L"event", L"Local\\lumo_shm_prvinfo_local", false},
        {L"mutex", L"Global\\lumo_stack_process", false},
        {L"event", L"Global\\lumo_shm_prvinfo", true},
        {L"event", L"Local\\lumo_shm_prvinfo_local", true},
        {L"event", L"Global\\lumo_stack_process", true},
    };
    // Record 4 as tqzepctl reads it moves on while the stack runs: a reader
    // sees the live values, not a copy. (Read again until it moves: the
    // stack ticks every few milliseconds.)
    auto readsLiveValues = [this] {
        const std::string first = run(L"read 4").out;
        for (int read = 0; read < 100; ++read) {
            const std::string now = run(L"read 4").out;
            if (!now.empty() && now != first)
                return true;
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(std::wstring(c.kind) + L" " + c.name + (c.taking ? L" taken" : L"")));
        writeArea(defaultArea());
        HeldObject planted(c.kind, c.name, L"O:LSD:(A;;GA;;;WD)", c.taking);
        ASSERT_TRUE(planted.ready());
        // A reader without a stack reads the file's values.
        EXPECT_EQ(run(L"read 0").out, "1\n");
        // Restarts, with the planter there all along.
        for (int start = 0; start < (c.taking ? 3 : 1); ++start) {
            LiveStack stack(5);
            ASSERT_TRUE(stack.waitReady()) << "the planted object kept the stack from starting";
            EXPECT_TRUE(readsLiveValues());
            const std::string shown = lines(run(L"status").out).at(0);
            EXPECT_EQ(shown.rfind("stack:          running (process " +
                                      std::to_string(GetProcessId(stack.process())) + ",",
                                  0),
                      0u)
                << shown;
            EXPECT_EQ(stack.stop(), 0);
            EXPECT_EQ(lines(run(L"status").out).at(0), "stack:          stopped");
        }
        EXPECT_EQ(planted.stop(), 0) << "the planted object was touched";
    }
}

// A reader that holds a record's lock, or the lock of all records, longer
// than an update waits keeps neither the simulator from starting nor from
// running: the update is retried at the next tick, counted and reported
// once (at most once a minute), and the simulator ends only as asked.
TEST_F(TqzepStack, AReadersLocksDoNotEndTheSimulator) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint8_t record;
        const char* reported; // the first record met locked
        long exitCode;
        const char* atStop; // what the stop says of the stopped state
    };
    const Case cases[] = {
        {"record 4", 1, 4, "4", 0, ""},
        // Held past the stop's tries: the simulator says so in its status.
        {"all records", 0, 0, "1", 3,
         "tqzep-stack: the stopped state was not recorded: another process held the lock of its "
         "record for 5 s; error 0x00000021 (lock violation (record locked)); tools show the "
         "stack as gone without stopping\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeArea(defaultArea());
        PeerLock reader(c.kind, c.record);
        ToolRun r = run(L"--interval 5 --ticks 12", stackProgram());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 2u) << r.out;
        EXPECT_EQ(out[0].rfind("tqzep-stack: status area ready (process ", 0), 0u) << out[0];
        EXPECT_EQ(out[1], "tqzep-stack: stopped");
        EXPECT_EQ(r.err, std::string("tqzep-stack: record ") + c.reported +
                             " is locked by another process; the update is retried at the next "
                             "tick (1 missed so far)\n" +
                             c.atStop);
        reader.release();
    }
    // Beside them, with nothing held: the updates land.
    LiveStack stack(5);
    ASSERT_TRUE(stack.waitReady());
    EXPECT_EQ(withoutStackProcess(lines(run(L"status").out).at(0)), "stack:          running");
    EXPECT_EQ(stack.stop(), 0);
}

} // namespace
} // namespace tqtest
