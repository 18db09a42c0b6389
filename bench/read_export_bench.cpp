// Cost of ReadDataFromSoftLumoIp through the real DLL, printed in one run:
//   - ns/call of a 4-byte record as decimal text and of the 128-byte record
//     as a hex dump, from one thread;
//   - ns/call of 4-byte reads from 4 threads at once, each on a record of
//     its own (per thread: the time one call takes while the others read).
// Each figure is the best of a few rounds. The area is a backing file in a
// fresh folder, mapped privately.
//
//   read_export_bench [DLL ...]   (default: the TQZEPManagerLib.dll beside it)
//
// Given two builds of the DLL (copies under other names), it loads both and
// measures them in turns, round by round, so that a machine whose load
// changes meanwhile weighs on both alike: the way to compare before and after.
// Under Wine each lock and unlock is a round trip to the Wine server; run it
// pinned to one CPU (taskset -c N), or the wake-ups of the server make the
// figures vary several times over from run to run.
#include <windows.h>

#include "bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shm/record_layout.h"
#include "tools/common/tqzep_exports.h"
#include "util/win_handles.h"

namespace {

using bench::makeFolders;
using bench::now;
using bench::removeTree;

constexpr int kRounds = 10;
constexpr int kCalls = 20000; // per round and thread
constexpr int kThreads = 4;
constexpr uint8_t kWordRecord = 0;
constexpr uint8_t kWordRecords[kThreads] = {0, 4, 70, 127}; // 4-byte records, one per thread
constexpr uint8_t kDumpRecord = 69;
constexpr uint64_t kWordSize = 4;
constexpr uint64_t kDumpSize = 128;

bool writeDefaultArea(const std::wstring& dataFolder) {
    makeFolders(dataFolder);
    std::vector<uint8_t> area(shm_layout::kAreaSize);
    shm_layout::write_default_records(area.data());
    tq::UniqueFile file(CreateFileW((dataFolder + shm_layout::kBackingFileName).c_str(),
                                    GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.get(), area.data(), static_cast<DWORD>(area.size()), &written, nullptr) &&
           written == area.size();
}

std::wstring dllBesideThisProgram() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, n);
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"TQZEPManagerLib.dll";
}

// ns per read of the record; failed reads are counted in failures.
double readCost(const TqzepExports& dll, uint8_t record, uint64_t size, int32_t format,
                std::atomic<int>& failures) {
    char text[512];
    double start = now();
    for (int i = 0; i < kCalls; ++i) {
        uint64_t code = dll.read(record, size, format, text, sizeof text)->error_code;
        if (code != 0 && failures.fetch_add(1, std::memory_order_relaxed) == 0)
            fprintf(stderr, "record %d: first failure 0x%llX\n", record,
                    static_cast<unsigned long long>(code));
    }
    return (now() - start) / kCalls * 1e9;
}

// Mean over the threads of each one's ns per call while all read at once.
double concurrentCost(const TqzepExports& dll, std::atomic<int>& failures) {
    std::vector<double> cost(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t)
        readers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                Sleep(0);
            cost[t] = readCost(dll, kWordRecords[t], kWordSize, TQZEP_FORMAT_DECIMAL, failures);
        });
    for (std::thread& reader : readers)
        reader.join();
    double total = 0;
    for (double c : cost)
        total += c;
    return total / kThreads;
}

struct Measured {
    std::wstring path;
    TqzepExports dll;
    double word = 1e300, dump = 1e300, concurrent = 1e300;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp, n) + L"tqzep-read-bench-" + std::to_wstring(GetCurrentProcessId());
    removeTree(folder);
    const std::wstring profile = folder + L"\\ProgramData";
    SetEnvironmentVariableW(shm_layout::kProfileVariable, profile.c_str());
    if (!writeDefaultArea(profile + shm_layout::kDataFolder)) {
        fprintf(stderr, "the backing file could not be written\n");
        return 1;
    }
    std::vector<Measured> builds;
    for (int i = 1; i < argc; ++i)
        builds.push_back({argv[i], {}});
    if (builds.empty())
        builds.push_back({dllBesideThisProgram(), {}});
    for (Measured& build : builds) {
        HMODULE module = LoadLibraryW(build.path.c_str());
        if (module == nullptr || resolve_tqzep_exports(module, build.dll) != nullptr) {
            fprintf(stderr, "%ls could not be loaded\n", build.path.c_str());
            return 1;
        }
        if (build.dll.attach()->error_code != 0) {
            fprintf(stderr, "%ls: attach failed\n", build.path.c_str());
            return 1;
        }
    }

    std::atomic<int> failures{0};
    for (int round = 0; round < kRounds; ++round)
        for (Measured& m : builds) {
            m.word = std::min(
                m.word, readCost(m.dll, kWordRecord, kWordSize, TQZEP_FORMAT_DECIMAL, failures));
            m.dump = std::min(m.dump,
                              readCost(m.dll, kDumpRecord, kDumpSize, TQZEP_FORMAT_DUMP, failures));
            m.concurrent = std::min(m.concurrent, concurrentCost(m.dll, failures));
        }

    printf("ReadDataFromSoftLumoIp, best of %d rounds of %d calls\n", kRounds, kCalls);
    for (Measured& m : builds) {
        m.dll.detach();
        printf("%ls\n", m.path.c_str());
        printf("  record %3d, 4 bytes, decimal, 1 thread:     %8.0f ns/call\n", kWordRecord,
               m.word);
        printf("  record %3d, 128 bytes, hex dump, 1 thread:  %8.0f ns/call\n", kDumpRecord,
               m.dump);
        printf("  records 0, 4, 70, 127, 4 bytes, %d threads: %8.0f ns/call per thread\n", kThreads,
               m.concurrent);
    }
    for (size_t i = 1; i < builds.size(); ++i)
        printf("%ls against %ls: %.3f, %.3f, %.3f\n", builds[i].path.c_str(),
               builds[0].path.c_str(), builds[i].word / builds[0].word,
               builds[i].dump / builds[0].dump, builds[i].concurrent / builds[0].concurrent);
    printf("failed reads: %d\n", failures.load());
    removeTree(folder);
    return failures.load() == 0 ? 0 : 2;
}
