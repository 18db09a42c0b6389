// tqzepctl status, and the stack's presence as every command shows it, with
// a real simulator running, stopped and killed (TerminateProcess, as a crash
// or a power cut of the service ends it).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "json_check.h"
#include "tqzepctl_run.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

using TqzepctlStatus = TqzepctlTest;
using Keys = std::vector<std::string>;

// Only the first line of the output is parsed. Empty output makes at(0) throw, which gtest reports
// as a failure. The parse check is an EXPECT because ASSERT needs a function returning void, so
// after a parse error the caller still gets whatever value holds.
Json jsonOf(const ToolRun& r) {
    Json value;
    std::string error;
    EXPECT_TRUE(parseJson(lines(r.out).at(0), value, error)) << error << "\n" << r.out;
    return value;
}

// Compares whole lines, so a metric line that merely begins with the text sought does not count:
// "tqzep_function_state 0" is not found in "tqzep_function_state 01".
bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : lines(text))
        if (each == line)
            return true;
    return false;
}

// compare clamps the length to what text has, so a text shorter than start gives false instead of
// throwing, and an empty start matches everything.
bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

class TqzepctlPresence : public TqzepctlTest {
  protected:
    // The product files as --install-files writes them.
    void installFiles() {
        // The simulator's own program writes the files, so the revision and configuration values
        // expected further down are the ones it installs. ASSERT leaves only this helper when it
        // fails; the calling test goes on.
        ToolRun r = run(L"--install-files", siblingProgram(L"tqzep-stack.exe"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // What each command says of the stack now.
    struct Seen {
        long statusExit;
        std::string statusStack;    // the status's "stack:" line
        std::string readPresence;   // read 64 --json
        std::string metricsStackUp; // the tqzep_stack_up line
        std::string watchHeading;   // one refresh in a pipe
        std::string statusPresence; // status --json
    };
    // Starts five child processes one after another, so the result is no single snapshot: the
    // stack has to stay in one state for the whole call. A line that a command does not print
    // leaves its string empty, and the caller's comparison then fails showing that.
    Seen seen() {
        Seen s;
        ToolRun status = run(L"status");
        s.statusExit = status.exitCode;
        for (const std::string& line : lines(status.out))
            if (startsWith(line, "stack:"))
                s.statusStack = line;
        s.readPresence = jsonOf(run(L"read 64 --json"))["stack"]["presence"].text;
        // lines() returns its own strings by value, so the loop does not depend on the temporary
        // ToolRun still existing.
        for (const std::string& line : lines(run(L"metrics").out))
            if (startsWith(line, "tqzep_stack_up "))
                s.metricsStackUp = line;
        // The callback returns true for each line, so the pipe stays open until watch ends by
        // itself after its one refresh. The heading is the first line of what was captured.
        s.watchHeading =
            lines(runPiped(L"watch 64 --count 1", [](const std::string&) { return true; }).out)
                .at(0);
        s.statusPresence = jsonOf(run(L"status --json"))["stack"]["presence"].text;
        return s;
    }
};

// Takes one sandbox through three states in order: running, killed, then a second simulator that
// is stopped properly. The status exit code tells them apart as 0, 1 and 3. The stack is held by
// pointer so that the second simulator can take the first one's place.
TEST_F(TqzepctlPresence, RunningStoppedAndGoneAsEveryCommandShowsThem) {
    installFiles();
    auto stack = std::make_unique<LiveStack>();
    ASSERT_TRUE(stack->waitReady());
    Seen running = seen();
    EXPECT_EQ(running.statusExit, 0);
    EXPECT_TRUE(startsWith(running.statusStack, "stack:          running")) << running.statusStack;
    EXPECT_EQ(running.readPresence, "running");
    EXPECT_EQ(running.metricsStackUp, "tqzep_stack_up 1");
    // The process part is cut out first, so the same text is expected whether or not the DLL can
    // name the process. The search ends at the opening parenthesis, leaving the state's code open.
    EXPECT_NE(withoutStackProcess(running.watchHeading)
                  .find(": stack: running, function state: running ("),
              std::string::npos)
        << running.watchHeading;
    // watch's heading names the stack's process as status does.
    if (dllHasStackProcessQuery()) {
        // The id comes from the handle of the child this test started, so a heading that names
        // some other process fails.
        EXPECT_NE(running.watchHeading.find(": stack: running (process " +
                                            std::to_string(GetProcessId(stack->process())) +
                                            ", started "),
                  std::string::npos)
            << running.watchHeading;
    }
    EXPECT_EQ(running.statusPresence, "running");

    // Killed: the file still says running; only the claim tells it is gone.
    // Its record still names its process, shown as the last one.
    const std::string lastProcess =
        " (process " + std::to_string(GetProcessId(stack->process())) + ", started ";
    stack->kill();
    Seen gone = seen();
    EXPECT_EQ(gone.statusExit, 1) << "dead, its traces left";
    // Equality after the cut shows that nothing but the process part follows the words; the next
    // check then covers that part. Unlike the running case, it does not depend on
    // dllHasStackProcessQuery().
    EXPECT_EQ(withoutStackProcess(gone.statusStack), "stack:          gone without stopping");
    EXPECT_TRUE(startsWith(gone.statusStack, "stack:          gone without stopping" + lastProcess))
        << gone.statusStack;
    EXPECT_EQ(gone.readPresence, "gone");
    EXPECT_EQ(gone.metricsStackUp, "tqzep_stack_up 0");
    // The two halves disagree on purpose: presence says the stack is gone, while the function
    // state is still the running value left in the file.
    EXPECT_NE(withoutStackProcess(gone.watchHeading)
                  .find(": stack: gone without stopping, function state: running ("),
              std::string::npos)
        << gone.watchHeading;
    EXPECT_NE(gone.watchHeading.find(": stack: gone without stopping" + lastProcess),
              std::string::npos)
        << gone.watchHeading;
    EXPECT_EQ(gone.statusPresence, "gone");
    ToolRun metrics = run(L"metrics");
    // Being gone must not be turned into a function state of 0: tqzep_stack_up reports presence,
    // and this metric keeps to what the file holds.
    EXPECT_FALSE(hasLine(metrics.out, "tqzep_function_state 0")) << "the file says running";

    // A new stack, stopped as asked.
    stack = std::make_unique<LiveStack>();
    // The assignment above builds the new LiveStack before it destroys the killed one, so the
    // second simulator is started while the first object still exists.
    ASSERT_TRUE(stack->waitReady());
    EXPECT_EQ(stack->stop(), 0);
    Seen stopped = seen();
    EXPECT_EQ(stopped.statusExit, 3) << "not running";
    // Compared whole, without withoutStackProcess: after an orderly stop no process is named,
    // neither a current nor a last one.
    EXPECT_EQ(stopped.statusStack, "stack:          stopped");
    EXPECT_EQ(stopped.readPresence, "stopped");
    EXPECT_EQ(stopped.metricsStackUp, "tqzep_stack_up 0");
    EXPECT_NE(stopped.watchHeading.find(": stack: stopped, function state: stopped (0x00000000)"),
              std::string::npos)
        << stopped.watchHeading;
    EXPECT_EQ(stopped.statusPresence, "stopped");
}

// After a kill: status names the dead stack's last process, and the shared
// mapping that another reader (here this test) keeps open is not called the
// stack's.
TEST_F(TqzepctlPresence, AfterAKillStatusNamesTheLastProcessAndNotTheStacksMapping) {
    installFiles();
    LiveStack stack;
    ASSERT_TRUE(stack.waitReady());
    // Has to be opened before the kill. Windows keeps a named mapping only while something still
    // refers to it, so without this handle the name could vanish with the simulator and status
    // would find no shared mapping to describe.
    tq::UniqueHandle held(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\lumo_shm_prvinfo"));
    ASSERT_TRUE(static_cast<bool>(held));
    const DWORD pid = GetProcessId(stack.process());
    FILETIME created{}, exited{}, kernel{}, user{};
    // Id and creation time are taken while the simulator still runs, to be compared later with
    // what status reads back from the record it left.
    ASSERT_TRUE(GetProcessTimes(stack.process(), &created, &exited, &kernel, &user));
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&created, &utc);
    // Creation times are in UTC. The null zone means the system's current time zone, which gives
    // the local time that the text output shows; the JSON output shows the UTC form.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char since[40];
    // Zero padding gives a fixed width, for example 2031-04-05T06:07:08.009, which is 23
    // characters and fits the buffer with its terminator. The UTC form adds a Z.
    std::snprintf(since, sizeof since, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds);
    char sinceUtc[40];
    std::snprintf(sinceUtc, sizeof sinceUtc, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear,
                  utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    stack.kill();
    ToolRun status = run(L"status");
    EXPECT_EQ(status.exitCode, 1) << status.out;
    const std::vector<std::string> shown = lines(status.out);
    // An ASSERT, because the checks below index into the lines: 0 is the stack and 6 the mapping.
    ASSERT_EQ(shown.size(), 8u) << status.out;
    // The last process, from the record the stack left, as systemctl shows
    // a dead service's main PID.
    EXPECT_TRUE(startsWith(shown[0], "stack:          gone without stopping (process " +
                                         std::to_string(pid) + ", started " + since))
        << shown[0];
    Json json = jsonOf(run(L"status --json"));
    // The whole list is compared, so an added member fails too. A dead stack has last_process_id
    // and last_start_time where a running one has process_id and start_time, so a reader cannot
    // take the old id for a live process.
    EXPECT_EQ(json["stack"].keys(),
              (Keys{"presence", "text", "claim", "last_process_id", "last_start_time"}));
    EXPECT_EQ(json["stack"]["presence"].text, "gone");
    EXPECT_EQ(json["stack"]["last_process_id"].asUint(), pid);
    EXPECT_EQ(json["stack"]["last_start_time"].text, sinceUtc);
    EXPECT_EQ(shown[6], "mapping:        shared (Global\\lumo_shm_prvinfo, left by a stack that is "
                        "no longer there and kept open by another tool: the values are those it "
                        "last left)");
    // JSON gives the same "shared" here as for a running stack; only the text line says that the
    // mapping was left behind. The handle in held must stay open up to this point.
    EXPECT_EQ(jsonOf(run(L"status --json"))["area"]["mapping"].text, "shared");
}

// Every part of the status with the stack running: text and JSON.
TEST_F(TqzepctlPresence, StatusOfARunningStack) {
    installFiles();
    LiveStack stack;
    ASSERT_TRUE(stack.waitReady());
    ToolRun r = run(L"status");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With the stack running, status writes nothing to standard error, not even a note about whose
    // values these are.
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> shown = lines(r.out);
    ASSERT_EQ(shown.size(), 8u) << r.out;
    // Which process the stack is, and since when, as systemctl's "Main PID"
    // and "since" (a DLL without the query leaves it out).
    const bool processKnown = dllHasStackProcessQuery();
    const DWORD pid = GetProcessId(stack.process());
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(stack.process(), &created, &exited, &kernel, &user));
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&created, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char since[40];
    std::snprintf(since, sizeof since, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds);
    char sinceUtc[40];
    std::snprintf(sinceUtc, sizeof sinceUtc, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear,
                  utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    if (processKnown)
        EXPECT_TRUE(startsWith(shown[0], "stack:          running (process " + std::to_string(pid) +
                                             ", started " + since))
            << shown[0];
    else
        EXPECT_EQ(shown[0], "stack:          running");
    // The prefix fixes all but the last of the eight hexadecimal digits, so the simulator may be
    // in any state from 0x00000000 to 0x0000000F that is named running; 0x00000010 would fail.
    EXPECT_TRUE(startsWith(shown[1], "function state: running (0x0000000")) << shown[1];
    EXPECT_EQ(shown[2], "stop reason:    none (0x00000000)");
    // This revision, and Dom=1 Stn=1 on the next line, come from the files written by
    // installFiles(), so they change together with what --install-files writes.
    EXPECT_EQ(shown[3], "revision:       R1.00.00");
    EXPECT_EQ(shown[4], "configuration:  Dom=1 Stn=1 in " + narrow(configFile(sandbox)));
    EXPECT_EQ(shown[5], "status area:    " + narrow(sandbox.backingFile()));
    EXPECT_EQ(shown[6], "mapping:        shared (Global\\lumo_shm_prvinfo, the stack's)");
    EXPECT_EQ(shown[7], "log folder:     " + narrow(sandbox.allUsersProfile()) +
                            "\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log\\"
                            "TQZEPManager");

    ToolRun json = run(L"status --json");
    EXPECT_EQ(json.exitCode, 0);
    // The whole JSON answer has to be one line, which is also what jsonOf relies on when it parses
    // only the first.
    ASSERT_EQ(lines(json.out).size(), 1u) << json.out;
    Json status = jsonOf(json);
    EXPECT_EQ(status.keys(),
              (Keys{"schema", "command", "ok", "stack", "function_state", "stop_reason", "revision",
                    "config", "area", "log_folder", "exit_status"}));
    EXPECT_EQ(status["schema"].asUint(), 1u);
    EXPECT_EQ(status["command"].text, "status");
    EXPECT_TRUE(status["ok"].boolean);
    if (processKnown) {
        EXPECT_EQ(status["stack"].keys(),
                  (Keys{"presence", "text", "claim", "process_id", "start_time"}));
        // The kind is checked apart from the value, so an id written as a quoted string does not
        // pass.
        EXPECT_EQ(status["stack"]["process_id"].kind, Json::Number);
        EXPECT_EQ(status["stack"]["process_id"].asUint(), pid);
        EXPECT_EQ(status["stack"]["start_time"].text, sinceUtc);
    } else {
        // Without the query the two process members are left out altogether, not present with an
        // empty value.
        EXPECT_EQ(status["stack"].keys(), (Keys{"presence", "text", "claim"}));
    }
    EXPECT_TRUE(status["stack"]["claim"].boolean);
    EXPECT_EQ(status["stack"]["text"].text, "running");
    EXPECT_EQ(status["function_state"]["name"].text, "running");
    EXPECT_EQ(status["stop_reason"]["value"].asUint(), 0u);
    EXPECT_EQ(status["revision"]["revision"].text, "R1.00.00");
    EXPECT_EQ(status["revision"]["file"].text, narrow(revisionFile(sandbox)));
    EXPECT_EQ(status["config"].keys(), (Keys{"dom", "stn", "dom_text", "stn_text", "file"}));
    EXPECT_EQ(status["config"]["dom"].asUint(), 1u);
    EXPECT_EQ(status["config"]["stn"].asUint(), 1u);
    EXPECT_EQ(status["area"].keys(), (Keys{"file", "attached", "mapping"}));
    EXPECT_EQ(status["area"]["file"].text, narrow(sandbox.backingFile()));
    EXPECT_EQ(status["area"]["mapping"].text, "shared");
    // Repeats inside the JSON the exit code that the process itself returned above.
    EXPECT_EQ(status["exit_status"].asUint(), 0u);
}

// Each part that fails shows its own reason; the others still show.
TEST_F(TqzepctlStatus, EachPartShowsItsOwnFailure) {
    const std::string trial =
        " (is the stack installed? 'tqzep-stack --install-files' writes one for a trial); ";
    // No installFiles() here: the test writes just the files it wants, so the configuration and
    // status area are missing at first. The revision is shown only up to the T, so R3.01.00T2024
    // becomes R3.01.00.
    writeFileText(revisionFile(sandbox), "R3.01.00T2024\n");
    ToolRun r = run(L"status");
    EXPECT_EQ(r.exitCode, 3) << "no status area: not running";
    EXPECT_EQ(r.err, "");
    // The full output is compared, so a failing part can neither drop a line nor disturb its
    // neighbours. Failures stand in their own lines on standard output, and standard error stays
    // empty. The area's error is 3 because its folder is missing too; with the folder there and
    // only the file missing it is 2.
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{
                  "stack:          no status area",
                  "function state: not read (the status area is not attached)",
                  "stop reason:    not read (the status area is not attached)",
                  "revision:       R3.01.00",
                  "configuration:  configuration file not found: " + narrow(configFile(sandbox)) +
                      trial + "error 0x20000105 (configuration file missing) at step 12",
                  "status area:    status area not found: " + narrow(sandbox.backingFile()) +
                      " (is the stack running?); error 0x00000003 (path not found) at step 1",
                  "mapping:        none (not attached)",
                  "log folder:     " + narrow(sandbox.allUsersProfile()) +
                      "\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log\\"
                      "TQZEPManager"}));

    // A backing file no stack holds: read through the reader's own mapping.
    writeFileBytes(sandbox.backingFile(), std::vector<uint8_t>(1672, 0));
    // Dom is present and Stn is not, so the configuration line as a whole becomes the error about
    // Stn, and Dom=2 is not shown.
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=2\r\n");
    ToolRun file = run(L"status");
    EXPECT_EQ(file.exitCode, 3) << "no stack holds it: not running";
    const std::vector<std::string> shown = lines(file.out);
    ASSERT_EQ(shown.size(), 8u) << file.out;
    EXPECT_EQ(shown[0], "stack:          not running");
    // The backing file has the full 1672 bytes, so its size is accepted, but zeros do not make a
    // valid record. rfind from position 0 is a prefix test, which leaves the rest of the reason
    // open.
    EXPECT_EQ(shown[1].rfind("function state: record 64 is damaged: ", 0), 0u) << shown[1];
    EXPECT_EQ(shown[4], "configuration:  Stn not found in [LumoIP] of " +
                            narrow(configFile(sandbox)) +
                            " (missing or empty; 'tqzepctl config set DOM STN' writes both); "
                            "error 0x00000002 (key not found) at step 10");
    EXPECT_EQ(shown[5], "status area:    " + narrow(sandbox.backingFile()));
    EXPECT_EQ(shown[6], "mapping:        this reader's own mapping of the file (no shared "
                        "mapping: the values are those last left in the file)");

    Json json = jsonOf(run(L"status --json"));
    // ok turns false because parts failed, while the command still prints a complete object with
    // exit_status 3, the same as the text run's exit code.
    EXPECT_FALSE(json["ok"].boolean);
    EXPECT_EQ(json["exit_status"].asUint(), 3u);
    // An area of zeros is not taken for an orderly stop: presence is not_running here, where a
    // stack that was asked to stop leaves stopped.
    EXPECT_EQ(json["stack"]["presence"].text, "not_running");
    EXPECT_FALSE(json["stack"]["claim"].boolean);
    EXPECT_EQ(json["area"]["mapping"].text, "own");
    EXPECT_EQ(json["config"]["error"]["step"].asUint(), 10u);
    // The revision written at the start still comes through, although the configuration beside it
    // reports an error.
    EXPECT_EQ(json["revision"]["revision"].text, "R3.01.00");
}

} // namespace
} // namespace tqtest
