// Helper process: loads the library (its twin with a numbered report, see
// log_exit_dll.cpp), reports COUNT records and ends at once in the way named:
//
//   log_exit_child WAY COUNT OPENED
//
//   WAY     return        returns from main
//           exit          calls exit
//           ExitProcess   calls ExitProcess
//           fatal         calls fatal_termination
//           thread        a second thread reports and ends, then main returns
//   OPENED  opened        the reports wait until the writer has opened the log file
//           at-once       they come straight after the load, when the writer
//                         has most likely not opened it yet
//
// Exit code 0 (1 for fatal) when it ended as asked, anything else names the
// step that failed.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "util/win_handles.h"

namespace {

using ReportFn = int (*)(int);
using FatalFn = void (*)();

template <typename Fn> Fn exportOf(HMODULE dll, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

// True once the logger's folder holds a log file.
bool logFileThere() {
    wchar_t profile[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"ALLUSERSPROFILE", profile, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::wstring pattern =
        std::wstring(profile) +
        L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log\\TQZEPManager\\*.log";
    WIN32_FIND_DATAW entry;
    return static_cast<bool>(tq::UniqueFind(FindFirstFileW(pattern.c_str(), &entry)));
}

bool reportAll(ReportFn report, int count) {
    for (int i = 1; i <= count; ++i)
        if (report(i) != 1)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 100;
    const std::string way = argv[1], opened = argv[3];
    const int count = atoi(argv[2]);
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dllPath(self, n);
    dllPath = dllPath.substr(0, dllPath.rfind(L'\\')) + L"\\log_exit_dll.dll";
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    if (!dll)
        return 101;
    auto report = exportOf<ReportFn>(dll, "tqtest_report");
    auto fatal = exportOf<FatalFn>(dll, "tqtest_fatal_termination");
    if (!report || !fatal)
        return 102;
    if (opened == "opened") {
        for (ULONGLONG deadline = GetTickCount64() + 20000; !logFileThere(); Sleep(2))
            if (GetTickCount64() > deadline)
                return 103;
    } else if (opened != "at-once") {
        return 104;
    }

    if (way == "thread") {
        bool reported = false;
        std::thread([&] { reported = reportAll(report, count); }).join();
        return reported ? 0 : 105;
    }
    if (!reportAll(report, count))
        return 105;
    if (way == "return")
        return 0;
    if (way == "exit")
        exit(0);
    if (way == "ExitProcess")
        ExitProcess(0);
    if (way == "fatal")
        fatal(); // exit status 1
    return 106;
}
