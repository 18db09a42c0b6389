// Helper process: loads the real DLL the way a tool does and checks that the
// logging it starts at load reaches the log file. One scenario per process,
// since the DLL's state is process-wide.
//
//   log_dll_host <scenario> <dll path> <text> [<profile> | <attaches>]
//
// load-and-call only loads the DLL and makes its first calls, so the test can
// look at what logging did or did not leave behind.
//
// Exit code 0 when the scenario held, else the number of the step that failed
// (kLogNotAsExpected when the calls went through but the log does not show them).
//
// The writer hands its lines to the file at its flush points and when the
// library is unloaded at the end of the process, so the log is read once the
// process that logged has ended: each scenario runs in a child of this
// program, which names in its exit code what the log must show, and this
// process reads the log after it.
// The arguments are read as narrow text (the tests' paths are ASCII): the
// shell's command-line parser would load SHELL32 into a process that must
// show which DLLs the library's load brings in.
#include <windows.h>

#include <fcntl.h>
#include <psapi.h>
#include <share.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "TQZEPManagerLib.h"
#include "pe_imports.h"
#include "util/win_handles.h"

namespace {

using AttachFn = SoftLumoIpResult* (*)();
using DetachFn = SoftLumoIpResult* (*)();

std::wstring g_dll;
std::string g_text;

constexpr wchar_t kChildMark[] = L"TQ_LOG_DLL_HOST_CHILD";
constexpr int kLogNotAsExpected = 99;
// A child's exit code that asks for the log to be read: kReadLog + 2 * count
// + 1 when only the newest file counts.
constexpr int kReadLog = 1000;

struct Expected {
    int count = 0;
    bool newestOnly = false;
} g_expected;

// Occurrences of the text in the DLL's log files, or in the newest alone
// (the one being written, which no rotation deletes).
int occurrences(bool newestOnly = false) {
    wchar_t profile[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"ALLUSERSPROFILE", profile, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 0;
    std::wstring folder =
        std::wstring(profile) +
        L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log\\TQZEPManager";
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    tq::UniqueFind find(FindFirstFileW((folder + L"\\*.log").c_str(), &entry));
    if (!find)
        return 0;
    do
        names.push_back(entry.cFileName);
    while (FindNextFileW(find.get(), &entry));
    if (newestOnly)
        names = {*std::max_element(names.begin(), names.end())};
    int count = 0;
    for (const std::wstring& name : names) {
        FILE* file = _wfsopen((folder + L"\\" + name).c_str(), L"rb", _SH_DENYNO);
        if (!file)
            continue;
        tq::UniqueStream stream(file);
        std::string text;
        char chunk[4096];
        for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, got);
        for (size_t pos = text.find(g_text); pos != std::string::npos;
             pos = text.find(g_text, pos + 1))
            ++count;
    }
    return count;
}

// What the log must show once this process has ended. The writer is given
// time to take what is queued: records still queued at the end are lost.
bool logged(int count, bool newestOnly = false) {
    g_expected = {count, newestOnly};
    Sleep(1000);
    return true;
}

// Runs this program again with the same command line as the scenario's
// process, and reads the log when it asks for that.
int runScenarioInChild(const char* text) {
    g_text = text;
    SetEnvironmentVariableW(kChildMark, L"1");
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
        return 102;
    tq::UniqueHandle process(child.hProcess), thread(child.hThread);
    DWORD code = 103;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &code))
        return 103;
    if (code < static_cast<DWORD>(kReadLog))
        return static_cast<int>(code);
    const int wanted = static_cast<int>(code - kReadLog);
    return occurrences(wanted % 2 == 1) == wanted / 2 ? 0 : kLogNotAsExpected;
}

AttachFn attachOf(HMODULE dll) {
    return reinterpret_cast<AttachFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "AttachSoftLumoIpReadOnly")));
}

DetachFn detachOf(HMODULE dll) {
    return reinterpret_cast<DetachFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DetachSoftLumoIp")));
}

// Loads the DLL and makes its first exported call.
HMODULE loadAndAttach() {
    HMODULE dll = LoadLibraryW(g_dll.c_str());
    if (!dll)
        return nullptr;
    auto attach = attachOf(dll);
    if (!attach || !attach()) {
        FreeLibrary(dll);
        return nullptr;
    }
    return dll;
}

bool loaded() {
    return GetModuleHandleW(L"TQZEPManagerLib.dll") != nullptr;
}

// The first exported calls after a load are logged: a failed attach (an
// error), a detach while detached (a notice at the information level) and a
// second failed attach, which is written after whatever the detach queued.
int firstCalls() {
    HMODULE dll = loadAndAttach();
    if (!dll)
        return 1;
    auto detach = detachOf(dll);
    auto attach = attachOf(dll);
    if (!detach || !detach() || !attach())
        return 2;
    return logged(2) ? 0 : 3;
}

// A host whose default stream mode is binary, set before the load as some
// programs do: the log is still written in text mode. Attaches as often as
// the last argument says, so that the files rotate.
int binaryDefault(const std::wstring& count) {
    _fmode = _O_BINARY;
    const int attaches = _wtoi(count.c_str());
    HMODULE dll = loadAndAttach();
    if (!dll || attaches < 1)
        return 1;
    auto attach = attachOf(dll);
    for (int i = 1; i < attaches; ++i)
        if (!attach())
            return 2;
    return logged(attaches) ? 0 : 3;
}

// FreeLibrary while logging runs: the writer keeps the library loaded, and
// the process goes on using it.
int unloadAndReload() {
    HMODULE dll = loadAndAttach();
    if (!dll)
        return 1;
    if (!FreeLibrary(dll))
        return 2;
    if (!loaded())
        return 3;
    HMODULE again = loadAndAttach();
    if (!again)
        return 4;
    if (again != dll)
        return 5;
    if (!FreeLibrary(again))
        return 6;
    return logged(2) ? 0 : 7;
}

// Without a profile the start fails and nothing holds the library: it really
// unloads, and a later load starts logging afresh.
int unloadWithoutLogging(const std::wstring& profile) {
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr);
    HMODULE dll = loadAndAttach(); // the load and the export work without logging
    if (!dll)
        return 1;
    if (!FreeLibrary(dll))
        return 2;
    if (loaded())
        return 3;
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str());
    if (!loadAndAttach())
        return 4;
    return logged(1) ? 0 : 5;
}

// Loads the DLL and makes its first exported calls, logging or not.
int loadAndCall() {
    HMODULE dll = loadAndAttach();
    if (!dll)
        return 1;
    auto detach = detachOf(dll);
    return detach && detach() ? 0 : 2;
}

// Attaches as often as the last argument says, then detaches once while
// detached: the detach's notice (the text to wait for) is written after every
// attach's line, into the newest file, whatever rotations deleted meanwhile.
int attachesThenDetach(const std::wstring& count) {
    const int attaches = _wtoi(count.c_str());
    HMODULE dll = loadAndAttach();
    if (!dll || attaches < 1)
        return 1;
    auto attach = attachOf(dll);
    auto detach = detachOf(dll);
    if (!attach || !detach)
        return 2;
    for (int i = 1; i < attaches; ++i)
        if (!attach())
            return 3;
    if (!detach())
        return 4;
    return logged(1, true) ? 0 : 5;
}

std::set<HMODULE> loadedModules() {
    std::vector<HMODULE> modules(4096);
    DWORD bytes = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(),
                               static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes))
        return {};
    modules.resize(std::min<size_t>(modules.size(), bytes / sizeof(HMODULE)));
    return std::set<HMODULE>(modules.begin(), modules.end());
}

std::string moduleName(HMODULE module) {
    char name[MAX_PATH] = "?";
    GetModuleFileNameA(module, name, MAX_PATH);
    return name;
}

// Loading the library loads no DLL beyond those its import directory names:
// they (and whatever they import in turn) are loaded first, so any module
// that appears with the library came from a call made while it was being
// initialised, under the loader lock (the logger's start among them). The
// start must have run: the first exported call's report reaches the log.
int loadBringsNoFurtherDll() {
    tqtest::PeImports imports = tqtest::readPeImports(g_dll);
    if (!imports.read || imports.atLoad.empty())
        return 1;
    for (const std::string& name : imports.atLoad)
        if (!LoadLibraryA(name.c_str())) {
            fprintf(stderr, "cannot load %s: %lu\n", name.c_str(), GetLastError());
            return 2;
        }
    const std::set<HMODULE> before = loadedModules();
    if (before.empty())
        return 3;
    HMODULE dll = LoadLibraryW(g_dll.c_str());
    if (!dll)
        return 4;
    const std::set<HMODULE> after = loadedModules();
    if (!after.count(dll))
        return 5;
    int further = 0;
    for (HMODULE module : after)
        if (module != dll && !before.count(module)) {
            fprintf(stderr, "loaded with the library: %s\n", moduleName(module).c_str());
            ++further;
        }
    if (further != 0)
        return 6;
    auto attach = attachOf(dll);
    if (!attach || !attach())
        return 7;
    return logged(1) ? 0 : 8;
}

std::wstring widenArgument(const char* text) {
    std::wstring wide;
    for (const char* c = text; *c; ++c)
        wide.push_back(static_cast<unsigned char>(*c));
    return wide;
}

int runScenario(int argc, char** argv) {
    if (argc < 4)
        return 100;
    std::wstring scenario = widenArgument(argv[1]);
    g_dll = widenArgument(argv[2]);
    g_text = argv[3];
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(widenArgument(argv[i]));
    if (scenario == L"load-and-call")
        return loadAndCall();
    if (scenario == L"load-brings-no-further-dll")
        return loadBringsNoFurtherDll();
    if (scenario == L"first-calls")
        return firstCalls();
    if (scenario == L"binary-default" && argc >= 5)
        return binaryDefault(args[4]);
    if (scenario == L"attaches-then-detach" && argc >= 5)
        return attachesThenDetach(args[4]);
    if (scenario == L"unload-reload")
        return unloadAndReload();
    if (scenario == L"unload-without-logging" && argc >= 5)
        return unloadWithoutLogging(args[4]);
    return 101;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 100;
    if (GetEnvironmentVariableW(kChildMark, nullptr, 0) == 0)
        return runScenarioInChild(argv[3]);
    int result = runScenario(argc, argv);
    if (result == 0 && g_expected.count > 0)
        return kReadLog + 2 * g_expected.count + (g_expected.newestOnly ? 1 : 0);
    return result;
}
