// tqzepctl started as a child process in a sandbox, its output captured; and
// the live stack simulator beside it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sandbox.h"

namespace tqtest {

struct ToolRun {
    long exitCode;
    std::string out; // without carriage returns
    std::string err;
};

std::vector<std::string> lines(const std::string& text);
std::vector<std::string> words(const std::string& line);

// The stack's installed files inside a sandbox, written out as installed.
std::wstring revisionFile(const Sandbox& sandbox);
std::wstring configFile(const Sandbox& sandbox);

// Whether the DLL beside the tests has the stack-process query (a DLL from
// before it has not; the tools then leave the process out).
bool dllHasStackProcessQuery();

// The text with a running stack's " (process N, started ...)" taken out,
// for checks of what stands around it (a DLL without the query leaves it out).
std::string withoutStackProcess(const std::string& text);

class TqzepctlTest : public SandboxTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool (by default the one beside this test) to its end, its
    // output into files.
    ToolRun run(const std::wstring& args,
                const std::wstring& program = siblingProgram(L"tqzepctl.exe"));
    // Runs it with its output into a pipe and hands each line (without its
    // line end) to onLine as it arrives; onLine returns false to close the
    // pipe, as `| head` does, after which the tool is waited for: exitCode
    // is its status, or -1 when it went on (it is then ended).
    ToolRun runPiped(const std::wstring& args,
                     const std::function<bool(const std::string& line)>& onLine,
                     const std::wstring& program = siblingProgram(L"tqzepctl.exe"));
    // During onLine: what the same read of the pipe brought after that line,
    // which a tool that hands each line over when it is drawn has not written yet.
    const std::string& readAheadOfLine() const { return readAhead_; }

    void writeArea(const std::vector<uint8_t>& bytes) {
        writeFileBytes(sandbox.backingFile(), bytes);
    }

  private:
    std::string readAhead_;
    std::wstring savedW6432_;
    bool hadW6432_ = false;
};

// tqzep-stack creating the status area in the current sandbox with its
// default accounts (so that a stack started after it, as this test's user,
// may take the area over) and changing its records every intervalMs; stopped through its stop event
// at the end unless it was stopped or killed before.
class LiveStack {
  public:
    explicit LiveStack(unsigned intervalMs = 20);
    ~LiveStack();
    LiveStack(const LiveStack&) = delete;
    LiveStack& operator=(const LiveStack&) = delete;

    // Waits until the area is ready; false if the simulator ended first.
    bool waitReady();
    // Stops it as `tqzep-stack --stop` does and waits for its end; its status.
    long stop();
    // Ends it at once, as a crash would (TerminateProcess).
    void kill();
    const std::wstring& stopEvent() const { return stopEvent_; }
    HANDLE process() const { return process_.handle(); }

  private:
    NamedEvent ready_;
    std::wstring stopEvent_;
    ChildProcess process_;
    bool ended_ = false;
};

} // namespace tqtest
