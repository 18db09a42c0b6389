// What a host pays for loading the library, each sample in a fresh process:
//   - LoadLibrary of TQZEPManagerLib.dll in a process that has loaded
//     ADVAPI32 already, and of ADVAPI32 alone, their medians and ratio;
//   - the same LoadLibrary with 3,000 names planted in the logger's folder,
//     as any user can plant them, against the plain folder: nothing at load
//     may grow with what others put there;
//   - one-shot `tqzepctl read 4` and `tqzepctl metrics` against a bare
//     process started the same way, from CreateProcess to its end, their
//     medians and ratios.
// Samples of each kind take turns, so a slow moment of the machine falls on
// both. Links nothing but KERNEL32 and the C runtime, so a child loads only
// what it times.
//
// Each is timed twice: the DLL and tqzepctl as built (with their debug
// information, which this build type keeps in the image) and as installed
// (in shipped\ beside this program, the debug information split off).
//
//   load_bench [--samples N]   (default 9; the programs beside this one)
//
// The children, started by the bench itself:
//   load_bench --child advapi          prints the microseconds of LoadLibrary(ADVAPI32)
//   load_bench --child dll <path>      loads ADVAPI32, then prints those of LoadLibrary(path)
//   load_bench --child bare            does nothing
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "layout/product_layout.h"

namespace {

constexpr int kDefaultSamples = 9;
constexpr DWORD kChildTimeout = 60000;

double microsecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1e6 /
           static_cast<double>(frequency.QuadPart);
}

// The child's side: one timed LoadLibrary, its microseconds on standard output.
int timeLoad(const wchar_t* dll) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (LoadLibraryW(dll) == nullptr)
        return 2;
    std::printf("%.1f\n", microsecondsSince(start));
    return 0;
}

int child(int argc, wchar_t** argv) {
    const std::wstring kind = argv[2];
    if (kind == L"advapi")
        return timeLoad(L"advapi32.dll");
    if (kind == L"dll" && argc >= 4) {
        if (LoadLibraryW(L"advapi32.dll") == nullptr)
            return 2;
        return timeLoad(argv[3]);
    }
    return kind == L"bare" ? 0 : 1;
}

std::wstring ownFolder() {
    wchar_t path[MAX_PATH];
    DWORD chars = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, chars);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

struct ProcessHandles {
    PROCESS_INFORMATION info{};
    ~ProcessHandles() {
        if (info.hThread)
            CloseHandle(info.hThread);
        if (info.hProcess)
            CloseHandle(info.hProcess);
    }
};

// Runs a command line to its end; its standard output into output when given.
// Returns the wall time from CreateProcess to the end in microseconds, or a
// negative value when it did not start, did not end or failed.
double run(std::wstring commandLine, std::string* output = nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (output && !CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return -1;
    if (readEnd)
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    ProcessHandles process;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                       nullptr, &startup, &process.info);
    if (writeEnd)
        CloseHandle(writeEnd);
    if (!started) {
        if (readEnd)
            CloseHandle(readEnd);
        return -1;
    }
    if (output) {
        char chunk[256];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
            output->append(chunk, got);
        CloseHandle(readEnd);
    }
    if (WaitForSingleObject(process.info.hProcess, kChildTimeout) != WAIT_OBJECT_0)
        return -1;
    const double elapsed = microsecondsSince(start);
    DWORD code = 1;
    GetExitCodeProcess(process.info.hProcess, &code);
    return code == 0 ? elapsed : -1;
}

// The time a child measured itself and printed.
double childLoad(const std::wstring& commandLine) {
    std::string output;
    if (run(commandLine, &output) < 0)
        return -1;
    return std::atof(output.c_str());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::wstring quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

// A scratch profile and program folder with a status area, so that the
// DLL's logger and tqzepctl work in it and not in the machine's folders.
// A second profile beside it has kPlantedNames files in the logger's folder.
constexpr int kPlantedNames = 3000;
inline constexpr const auto& kLoggerFolder = tq_layout::kLibraryLogFolder;
// A name the logger lists as one of its files.
constexpr wchar_t kPlantedName[] =
    L"\\" TQ_LAYOUT_LOG_NAME_BASE TQ_LAYOUT_LOG_NAME_SEPARATOR TQ_LAYOUT_LIBRARY_LOGGER "_planted";

struct Scratch {
    std::wstring root;
    std::wstring profile;
    std::wstring plantedProfile;
    bool made = false;

    explicit Scratch(const std::wstring& folder) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"tqzep-load-bench-" + std::to_wstring(GetCurrentProcessId());
        made = CreateDirectoryW(root.c_str(), nullptr) != FALSE;
        profile = root + L"\\ProgramData";
        plantedProfile = root + L"\\Planted";
        const std::wstring programs = root + L"\\Program Files";
        SetEnvironmentVariableW(tq_layout::kProgramFilesVariable, programs.c_str());
        SetEnvironmentVariableW(L"ProgramW6432", programs.c_str());
        std::string report; // what it wrote, not shown
        for (const std::wstring& each : {plantedProfile, profile})
            made = made && run(quoted(folder + L"\\tqzep-mkarea.exe") + L" " + quoted(each) + L" " +
                                   quoted(programs),
                               &report) >= 0;
        made = made && plantNames();
        SetEnvironmentVariableW(tq_layout::kProfileVariable, profile.c_str());
    }

    // Empty files named as the logger's own are: each is one of its files to
    // a listing, the most work a name can cost it.
    bool plantNames() const {
        const std::wstring folder = plantedProfile + kLoggerFolder;
        if (!CreateDirectoryW(folder.c_str(), nullptr))
            return false;
        for (int i = 0; i < kPlantedNames; ++i) {
            const std::wstring name =
                folder + kPlantedName + std::to_wstring(i) + L"." TQ_LAYOUT_LOG_EXTENSION;
            HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            CloseHandle(file);
        }
        return true;
    }
    ~Scratch() { removeTree(root); }

    static void removeTree(const std::wstring& folder) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = folder + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(path);
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }
};

bool collect(std::vector<double>& samples, double value, const char* what) {
    if (value < 0) {
        std::fprintf(stderr, "load_bench: %s failed\n", what);
        return false;
    }
    samples.push_back(value);
    return true;
}

void printPair(const char* title, const char* first, const std::vector<double>& a,
               const char* second, const std::vector<double>& b) {
    const double ma = median(a) / 1000;
    const double mb = median(b) / 1000;
    std::printf("%s, median of %zu fresh processes each:\n", title, a.size());
    std::printf("  %-40s %8.1f ms\n", first, ma);
    std::printf("  %-40s %8.1f ms\n", second, mb);
    std::printf("  %-40s %8.2f\n", "ratio", mb / ma);
}

// The samples of one build of the DLL and tqzepctl, in folder.
struct Measured {
    std::wstring folder;
    std::vector<double> library;
    std::vector<double> planted;
    std::vector<double> read;
    std::vector<double> metrics;

    explicit Measured(std::wstring where) : folder(std::move(where)) {}

    bool sample(const std::wstring& bench, const Scratch& scratch) {
        const std::wstring loadDll =
            bench + L" --child dll " + quoted(folder + L"\\TQZEPManagerLib.dll");
        const std::wstring tqzepctl = quoted(folder + L"\\tqzepctl.exe");
        std::string discarded;
        SetEnvironmentVariableW(tq_layout::kProfileVariable, scratch.plantedProfile.c_str());
        const double withPlanted = childLoad(loadDll);
        SetEnvironmentVariableW(tq_layout::kProfileVariable, scratch.profile.c_str());
        return collect(library, childLoad(loadDll), "LoadLibrary(TQZEPManagerLib.dll)") &&
               collect(planted, withPlanted, "LoadLibrary(TQZEPManagerLib.dll), names planted") &&
               collect(read, run(tqzepctl + L" read 4", &discarded), "tqzepctl read 4") &&
               collect(metrics, run(tqzepctl + L" metrics", &discarded), "tqzepctl metrics");
    }
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"--child") == 0)
        return child(argc, argv);
    int samples = kDefaultSamples;
    if (argc >= 3 && std::wcscmp(argv[1], L"--samples") == 0)
        samples = std::max(1, _wtoi(argv[2]));

    const std::wstring folder = ownFolder();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring bench = quoted(self);
    Scratch scratch(folder);
    if (!scratch.made) {
        std::fprintf(stderr, "load_bench: no scratch area (tqzep-mkarea.exe beside the bench?)\n");
        return 1;
    }

    std::vector<double> advapi;
    std::vector<double> bare;
    // As built, and as installed.
    Measured built(folder), shipped(folder + L"\\shipped");
    std::string discarded; // the processes print into a pipe, as a script reads them
    for (int i = 0; i < samples; ++i) {
        if (!collect(advapi, childLoad(bench + L" --child advapi"), "LoadLibrary(advapi32)") ||
            !collect(bare, run(bench + L" --child bare", &discarded), "a bare process") ||
            !built.sample(bench, scratch) || !shipped.sample(bench, scratch))
            return 1;
    }
    for (const Measured* m : {&built, &shipped}) {
        std::printf("\n== %s ==\n", m == &built ? "as built (debug information in the images)"
                                                : "as installed (debug information split off)");
        printPair("LoadLibrary", "ADVAPI32.dll", advapi, "TQZEPManagerLib.dll (ADVAPI32 loaded)",
                  m->library);
        printPair("LoadLibrary with 3,000 names planted in the logger's folder",
                  "TQZEPManagerLib.dll, the folder as made", m->library,
                  "TQZEPManagerLib.dll, 3,000 names planted", m->planted);
        printPair("One-shot process, CreateProcess to its end", "a bare process", bare,
                  "tqzepctl read 4", m->read);
        printPair("One-shot process, CreateProcess to its end", "a bare process", bare,
                  "tqzepctl metrics", m->metrics);
    }
    return 0;
}
