/*
 * Starts helper programs and steers them through named events. A test makes a unique event name,
 * creates the event, passes the name on the command line and then waits for the event or for the
 * process to end. A failed start is reported as a test failure and leaves the object without a
 * process, which the waiting methods tolerate.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/sandbox.h"

namespace tqtest {

std::wstring siblingProgram(const std::wstring& fileName) {
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return folderOf(path) + L"\\" + fileName;
}

bool createProcess(const std::wstring& program, const std::wstring& args, bool inheritHandles,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& info) {
    const std::wstring commandLine = L"\"" + program + L"\" " + args;
    // Under load Wine now and then fails a start with ERROR_INTERNAL_ERROR
    // before the program has run at all; the start is then tried again.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        // CreateProcessW may write to its command-line buffer, so each attempt gets a fresh,
        // terminated copy.
        std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back(L'\0');
        if (CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, inheritHandles, 0,
                           nullptr, nullptr, &startup, &info))
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kAttempts)
            return false;
        Sleep(100);
    }
}

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& args) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!createProcess(program, args, false, startup, info)) {
        ADD_FAILURE() << "CreateProcessW failed for " << narrow(program) << " " << narrow(args)
                      << ": " << GetLastError();
        return;
    }
    // The thread handle is not needed; the process handle stays open so that the exit code can
    // still be read after the end.
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
}

ChildProcess::~ChildProcess() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.get(), 99);
        // Termination is asynchronous; without this wait the child could still hold files or
        // mappings when the next test starts.
        WaitForSingleObject(process_.get(), 5000);
    }
}

long ChildProcess::wait(DWORD milliseconds) {
    if (!process_)
        return -1;
    // The exit code is read only after the end, since a running process would report STILL_ACTIVE
    // (259).
    if (WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<long>(code);
}

void ChildProcess::kill() {
    ASSERT_TRUE(process_);
    ASSERT_TRUE(TerminateProcess(process_.get(), 9)) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process_.get(), 10000), WAIT_OBJECT_0);
}

bool ChildProcess::waitFor(const NamedEvent& event, DWORD milliseconds) {
    if (!process_)
        return false;
    // The event comes first because the lowest signalled index wins: a child that sets it and
    // exits at once still counts as success.
    HANDLE handles[] = {event.handle(), process_.get()};
    return WaitForMultipleObjects(2, handles, FALSE, milliseconds) == WAIT_OBJECT_0;
}

// Manual reset keeps the event signalled after a wait, so later waits see it too. If the name
// already exists, the existing event is opened in its current state.
NamedEvent::NamedEvent(const std::wstring& name)
    : name_(name), event_(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {
    EXPECT_TRUE(static_cast<bool>(event_)) << "CreateEventW " << narrow(name);
}

bool NamedEvent::wait(DWORD milliseconds) const {
    return WaitForSingleObject(event_.get(), milliseconds) == WAIT_OBJECT_0;
}

void NamedEvent::set() const {
    SetEvent(event_.get());
}

std::wstring uniqueObjectName(const std::wstring& stem) {
    // The process id separates concurrent test runs and the atomic counter separates calls within
    // one, so a repeated stem still gives a new name.
    static std::atomic<unsigned> counter{0};
    return L"Local\\tqtest-" + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++);
}

} // namespace tqtest
