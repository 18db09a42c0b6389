/*
 * Runs a program as a child process for the tests and hands back its exit code and its output
 * without carriage returns. A run goes through start and exitCodeOf: run sends standard output to
 * a file read after the end, runPiped reads it line by line from a pipe while the process lives.
 * Both write stderr.txt in the sandbox's root, so two runs in one sandbox must not overlap.
 * LiveStack keeps a simulator process going beside them, tied to it by two named events.
 */
#include "tqzepctl_run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "util/win_handles.h"

namespace tqtest {
namespace {

// Drops every carriage return, not only one before a line feed.
std::string withoutCarriageReturns(const std::string& bytes) {
    std::string text;
    for (char c : bytes)
        if (c != '\r')
            text.push_back(c);
    return text;
}

std::string fileText(const std::wstring& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    return withoutCarriageReturns(std::string(bytes.begin(), bytes.end()));
}

// CREATE_ALWAYS empties what an earlier run left under the same name, so a run's text never mixes
// with the last one's.
tq::UniqueFile inheritableFile(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    tq::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file) << narrow(path);
    return file;
}

// Starts program with the given standard output and error; no standard input.
tq::UniqueHandle start(const std::wstring& program, const std::wstring& args, HANDLE out,
                       HANDLE err) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (!createProcess(program, args, true, startup, info)) {
        ADD_FAILURE() << "CreateProcessW " << narrow(program) << " " << narrow(args) << ": "
                      << GetLastError();
        return tq::UniqueHandle();
    }
    CloseHandle(info.hThread);
    return tq::UniqueHandle(info.hProcess);
}

// Waits at most 30 seconds; a process still running then is terminated, the test fails and -1 is
// returned.
long exitCodeOf(HANDLE process, const std::wstring& args) {
    if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        ADD_FAILURE() << "tqzepctl " << narrow(args) << " did not end";
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // long has 32 bits on Windows, so a crash code turns negative: 0xC0000005 becomes -1073741819.
    return static_cast<long>(code);
}

} // namespace

// A final line feed adds no empty line, but empty lines between others stay: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// The flag maps the DLL without running its DllMain or loading its imports; the export table can
// still be searched.
bool dllHasStackProcessQuery() {
    tq::UniqueModule dll(LoadLibraryExW(siblingProgram(L"TQZEPManagerLib.dll").c_str(), nullptr,
                                        DONT_RESOLVE_DLL_REFERENCES));
    return dll && GetProcAddress(dll.get(), "GetSoftLumoIpStackProcess") != nullptr;
}

// Cuts each mark through its closing bracket, with the space before it: "up (process 12), ok"
// becomes "up, ok".
std::string withoutStackProcess(const std::string& text) {
    std::string result = text;
    const std::string mark = " (process ";
    for (size_t at; (at = result.find(mark)) != std::string::npos;) {
        const size_t end = result.find(')', at);
        // An unclosed mark stays in the text; going on would find it again forever.
        if (end == std::string::npos)
            break;
        result.erase(at, end + 1 - at);
    }
    return result;
}

std::wstring revisionFile(const Sandbox& sandbox) {
    return sandbox.programFiles() +
           L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\Common\\Install\\Revision.txt";
}

std::wstring configFile(const Sandbox& sandbox) {
    return sandbox.allUsersProfile() +
           L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\LumoIPMng\\Config\\TqzepCore.cfg";
}

void TqzepctlTest::SetUp() {
    // Wine derives a new 64-bit process's ProgramFiles from ProgramW6432.
    wchar_t saved[32768];
    DWORD n = GetEnvironmentVariableW(L"ProgramW6432", saved, 32768);
    // 0 means unset or empty, 32768 or more that the buffer was too small; TearDown then removes
    // the variable.
    hadW6432_ = n > 0 && n < 32768;
    savedW6432_ = hadW6432_ ? std::wstring(saved, n) : std::wstring();
    SetEnvironmentVariableW(L"ProgramW6432", sandbox.programFiles().c_str());
}

void TqzepctlTest::TearDown() {
    SetEnvironmentVariableW(L"ProgramW6432", hadW6432_ ? savedW6432_.c_str() : nullptr);
}

ToolRun TqzepctlTest::run(const std::wstring& args, const std::wstring& program) {
    const std::wstring outPath = sandbox.root() + L"\\stdout.txt";
    const std::wstring errPath = sandbox.root() + L"\\stderr.txt";
    ToolRun result{-1, "", ""};
    {
        // Both handles close at the end of this block, before the files are read back.
        tq::UniqueFile out = inheritableFile(outPath);
        tq::UniqueFile err = inheritableFile(errPath);
        tq::UniqueHandle process = start(program, args, out.get(), err.get());
        if (process)
            result.exitCode = exitCodeOf(process.get(), args);
    }
    result.out = fileText(outPath);
    result.err = fileText(errPath);
    return result;
}

// Hands each whole line to onLine until that returns false. Text after the last line feed reaches
// neither onLine nor the result.
ToolRun TqzepctlTest::runPiped(const std::wstring& args,
                               const std::function<bool(const std::string& line)>& onLine,
                               const std::wstring& program) {
    const std::wstring errPath = sandbox.root() + L"\\stderr.txt";
    ToolRun result{-1, "", ""};
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        tq::UniqueHandle readEnd;
        tq::UniqueHandle writeEnd;
        HANDLE pipeRead = nullptr;
        HANDLE pipeWrite = nullptr;
        if (!CreatePipe(&pipeRead, &pipeWrite, &inherit, 0)) {
            ADD_FAILURE() << "CreatePipe: " << GetLastError();
            return result;
        }
        readEnd.reset(pipeRead);
        writeEnd.reset(pipeWrite);
        // Only the write end may be inherited: a child holding a read end too would keep the pipe
        // from breaking when the test closes its own.
        SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
        tq::UniqueFile err = inheritableFile(errPath);
        tq::UniqueHandle process = start(program, args, writeEnd.get(), err.get());
        writeEnd.reset(); // the pipe ends when the tool's copy is closed
        if (!process)
            return result;
        std::string pending;
        bool more = true;
        char buffer[4096];
        DWORD got = 0;
        // Once the last write end is closed and the pipe is drained, ReadFile fails and the loop
        // ends.
        while (more && ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            // One read may bring several lines or part of one: from "a\r\nb" the line "a" is
            // passed on and "b" waits for more.
            for (size_t end; more && (end = pending.find('\n')) != std::string::npos;) {
                std::string line = withoutCarriageReturns(pending.substr(0, end));
                pending.erase(0, end + 1);
                result.out += line + "\n";
                // Set before the call, so that during onLine it holds what was already read beyond
                // that line.
                readAhead_ = pending;
                more = onLine(line);
            }
        }
        // The reader goes away; the tool notices at its next write.
        readEnd.reset();
        // Waiting with the read end still open could leave the tool stuck on a full pipe until the
        // time limit.
        result.exitCode = exitCodeOf(process.get(), args);
    }
    result.err = fileText(errPath);
    return result;
}

// process_ is built from the other two members, so the class must declare them before it.
LiveStack::LiveStack(unsigned intervalMs)
    : ready_(uniqueObjectName(L"stack-ready")), stopEvent_(uniqueObjectName(L"stack-stop")),
      process_(siblingProgram(L"tqzep-stack.exe"), L"--interval " + std::to_wstring(intervalMs) +
                                                       L" --stop-event " + stopEvent_ +
                                                       L" --ready-event " + ready_.name()) {}

LiveStack::~LiveStack() {
    if (!ended_) {
        EXPECT_EQ(stop(), 0) << "the simulator ends cleanly";
    }
}

// Marks the stack as ended first, so the destructor does not stop it a second time. If the event
// cannot be opened, nothing is signalled but the wait still follows.
long LiveStack::stop() {
    ended_ = true;
    tq::UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, stopEvent_.c_str()));
    if (stop)
        SetEvent(stop.get());
    return process_.wait();
}

void LiveStack::kill() {
    ended_ = true;
    process_.kill();
}

bool LiveStack::waitReady() {
    return process_.waitFor(ready_);
}

} // namespace tqtest
