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

class TqzepctlTest : public SandboxTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool (by default the one beside this test) to its end, its
    // output into files.
    ToolRun run(const std::wstring& args,
                const std::wstring& program = siblingProgram(L"tqzepctl.exe"));
    // Runs it with its output into a pipe and hands each line (without its
    // line end) to onLine as it arrives; onLine returns false to end the
    // tool early. exitCode is -1 when it was ended.
    ToolRun runPiped(const std::wstring& args,
                     const std::function<bool(const std::string& line)>& onLine);

    void writeArea(const std::vector<uint8_t>& bytes) {
        writeFileBytes(sandbox.backingFile(), bytes);
    }

  private:
    std::wstring savedW6432_;
    bool hadW6432_ = false;
};

// tqzep-stack creating the status area in the current sandbox and changing
// its records every intervalMs; stopped through its stop event at the end.
class LiveStack {
  public:
    explicit LiveStack(unsigned intervalMs = 20);
    ~LiveStack();
    LiveStack(const LiveStack&) = delete;
    LiveStack& operator=(const LiveStack&) = delete;

    // Waits until the area is ready; false if the simulator ended first.
    bool waitReady();

  private:
    NamedEvent ready_;
    std::wstring stopEvent_;
    ChildProcess process_;
};

} // namespace tqtest
