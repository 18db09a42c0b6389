// Starts a helper program (beside the test executable) as a real process.
#pragma once

#include <windows.h>

#include <string>

#include "util/win_handles.h"

namespace tqtest {

// Full path of a program in the test executable's own folder.
std::wstring siblingProgram(const std::wstring& fileName);

// CreateProcessW of program with the command-line tail args; false with the
// last error when it could not be started.
bool createProcess(const std::wstring& program, const std::wstring& args, bool inheritHandles,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& info);

class ChildProcess {
  public:
    // Starts program with the command-line tail args; fails the test if it cannot.
    ChildProcess(const std::wstring& program, const std::wstring& args);
    ~ChildProcess(); // ends the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return static_cast<bool>(process_); }
    DWORD processId() const { return GetProcessId(process_.get()); }
    HANDLE handle() const { return process_.get(); }
    // Waits for the end; returns the exit code, or -1 on time-out.
    long wait(DWORD milliseconds = 30000);
    // Ends the process at once, as a crash or a power cut of the service
    // would (TerminateProcess), and waits until it is gone.
    void kill();
    // Waits for the event; false at once if the process ends first.
    bool waitFor(const class NamedEvent& event, DWORD milliseconds = 30000);

  private:
    tq::UniqueHandle process_;
};

// A named manual-reset event, for steering helper processes.
class NamedEvent {
  public:
    explicit NamedEvent(const std::wstring& name);
    bool wait(DWORD milliseconds = 30000) const;
    void set() const;
    HANDLE handle() const { return event_.get(); }
    const std::wstring& name() const { return name_; }

  private:
    std::wstring name_;
    tq::UniqueHandle event_;
};

// A name unique to this test process, for events and similar objects.
std::wstring uniqueObjectName(const std::wstring& stem);

} // namespace tqtest
