// tqzep-stack's command line, the product files it writes for a trial, and
// --stop, which reaches the simulator that holds the status area.
#include <gtest/gtest.h>

#include <algorithm>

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
        {L"--stop-event=", "--stop-event needs an event name: "},
        {L"--accounts SYSTEM", "--accounts takes NAME:rw or NAME:r, separated by commas: SYSTEM"},
        {L"--accounts=SYSTEM:x",
         "--accounts takes NAME:rw or NAME:r, separated by commas: SYSTEM:x"},
        {L"--accounts A:r,B:r,C:r,D:r,E:r,F:r",
         "--accounts takes one to five accounts: A:r,B:r,C:r,D:r,E:r,F:r"},
        // What does not go together is refused rather than partly ignored.
        {L"--install-files --stop", "--install-files and --stop do not go together"},
        {L"--stop --interval 5", "--interval does not go with --stop"},
        {L"--stop-reason 3 --stop", "--stop-reason does not go with --stop"},
        {L"--install-files --stop-event x", "--stop-event does not go with --install-files"},
        {L"--accounts SYSTEM:rw --install-files", "--accounts does not go with --install-files"},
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
              "(error 0x20000121)");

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

} // namespace
} // namespace tqtest
