// Costs of logging, printed in one run:
//   - log_report ns/call from 1, 4 and 8 threads while the writer runs;
//   - the floor: formatting, allocating and queuing a record without any
//     signalling, manager lock or checks;
//   - the writer's lines/s into the log file, and the same lines written by
//     one thread straight into a file with fputs;
//   - log_report / floor and writer / fputs.
// Each figure is the best of a few rounds.
//
//   log_bench [work folder]   (default: a fresh folder in %TEMP%)
#include <windows.h>

#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "log/local_clock.h"
#include "log/log_file.h"
#include "log/log_line.h"
#include "log/log_queue.h"
#include "log/log_record.h"
#include "log/log_report.h"
#include "log/logger_config.h"
#include "log/logger_manager.h"
#include "util/win_handles.h"

namespace {

using bench::makeFolders;
using bench::now;
using bench::removeTree;

constexpr int kRounds = 3;
constexpr int kReportCalls = 200000; // per scenario, shared among its threads
constexpr int kWriterLines = 200000;
constexpr int kFlushPerLine = 200; // the logger's default
constexpr char kFormat[] = "Record %d read, value=%u (%s)";
constexpr char kSource[] = "lumoShmAccessPrvInfo";
constexpr char kFunction[] = "read_softlumoip_info_area";
constexpr uint64_t kCode = 0x0100FE6100000000ULL;

void waitUntilDrained(TQLUMOLogger& logger) {
    while (logger.queue().count() != 0)
        Sleep(1);
    log_flush();
}

// Runs calls(count) on each of threads threads at once, kReportCalls calls in
// all; returns the ns per call as seen by each thread.
template <typename Calls> double nsPerCall(int threads, Calls calls) {
    const int each = kReportCalls / threads;
    std::vector<double> seconds(threads);
    tq::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            WaitForSingleObject(go.get(), INFINITE);
            double start = now();
            calls(each);
            seconds[t] = now() - start;
        });
    Sleep(20);
    SetEvent(go.get());
    for (std::thread& worker : workers)
        worker.join();
    double total = 0;
    for (double s : seconds)
        total += s;
    return total / threads / each * 1e9;
}

double reportCost(int threads) {
    return nsPerCall(threads, [](int count) {
        for (int i = 0; i < count; ++i)
            log_report(kSource, kFunction, 120, kLevelInformation, kCode, kFormat, i, 0xC0FFEEu + i,
                       "decimal");
    });
}

// Formats the message on the stack, makes the record and queues it: what a
// report must do at the least, without manager lock, checks or signalling.
// From as many threads into one queue.
double floorCost(int threads) {
    TQLUMOLogQueue queue;
    double cost = nsPerCall(threads, [&queue](int count) {
        for (int i = 0; i < count; ++i) {
            char message[2048];
            int length = snprintf(message, sizeof message, kFormat, i, 0xC0FFEEu + i, "decimal");
            TQLUMOLogRecord::Fields fields{
                {},      "TQZEPManager",
                kSource, kFunction,
                120,     kLevelInformation,
                kCode,   std::string_view(message, static_cast<size_t>(length))};
            tqlog::currentLocalTime(fields.time);
            queue.push(TQLUMOLogRecord::create(fields), SIZE_MAX);
        }
    });
    queue.clear();
    return cost;
}

// Lines per second the writer puts into the log file: the queue is filled
// while the writer is held, then one cycle drains it.
double writerRate(TQLUMOLogger& logger) {
    tq::UniqueHandle permits(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    tq::UniqueHandle cycleDone(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    log_stop();
    logger.writerSeam().cyclePermits = permits.get();
    logger.writerSeam().cycleDone = cycleDone.get();
    log_start();
    for (int i = 0; i < kWriterLines; ++i)
        log_report(kSource, kFunction, 120, kLevelInformation, kCode, kFormat, i, 0xC0FFEEu + i,
                   "decimal");
    double start = now();
    ReleaseSemaphore(permits.get(), 1, nullptr);
    WaitForSingleObject(cycleDone.get(), INFINITE);
    double seconds = now() - start;
    ReleaseSemaphore(permits.get(), 0x10000000, nullptr);
    log_stop();
    logger.writerSeam() = TQLUMOLogger::WriterSeam();
    log_start();
    return kWriterLines / seconds;
}

// The same lines, formatted beforehand, written by one thread with fputs
// into a stream opened like a log file and flushed as often.
double fputsRate(const std::wstring& folder) {
    std::vector<std::string> lines;
    lines.reserve(kWriterLines);
    for (int i = 0; i < kWriterLines; ++i) {
        char message[2048];
        snprintf(message, sizeof message, kFormat, i, 0xC0FFEEu + i, "decimal");
        SYSTEMTIME time;
        GetLocalTime(&time);
        std::string line;
        tqlog::appendLogLine(line,
                             {time, kLevelInformation, kSource, kFunction, 120, kCode, message});
        lines.push_back(std::move(line));
    }
    std::wstring path = folder + L"\\fputs_baseline.log";
    DeleteFileW(path.c_str());
    tq::PathVerdict verdict = tq::PathVerdict::kPlain;
    tq::UniqueStream stream(tqlog::openLogFileStream(folder, path, CREATE_NEW, verdict));
    if (!stream)
        return 0;
    double start = now();
    for (int i = 0; i < kWriterLines; ++i) {
        fputs(lines[i].c_str(), stream.get());
        if ((i + 1) % kFlushPerLine == 0)
            fflush(stream.get());
    }
    double seconds = now() - start;
    return kWriterLines / seconds;
}

} // namespace

int main(int argc, char** argv) {
    std::wstring folder;
    if (argc > 1) {
        for (const char* c = argv[1]; *c; ++c)
            folder.push_back(static_cast<wchar_t>(*c));
    } else {
        wchar_t temp[MAX_PATH];
        DWORD n = GetTempPathW(MAX_PATH, temp);
        folder =
            std::wstring(temp, n) + L"tqzep-log-bench-" + std::to_wstring(GetCurrentProcessId());
    }
    removeTree(folder);
    const std::wstring profile = folder + L"\\ProgramData";
    const std::wstring configFolder = profile + tqlog::kConfigFolder;
    makeFolders(configFolder);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str());
    {
        // Room for every record, and no rotation, so both sides write plain lines.
        tq::UniqueStream config(
            _wfopen((configFolder + L"\\" + tqlog::kConfigFileName).c_str(), L"w"));
        fputs("[Config]\nqueue_max=4000000\nrotate_size=2000000000\n", config.get());
    }
    if (log_start() != 1) {
        fprintf(stderr, "the logger did not start\n");
        return 1;
    }
    TQLUMOLogger& logger = *TQLUMOLoggerManager::logger();

    const int threadCounts[] = {1, 4, 8};
    constexpr int kScenarios = 3;
    double report[kScenarios], floorNs[kScenarios];
    std::fill(report, report + kScenarios, 1e300);
    std::fill(floorNs, floorNs + kScenarios, 1e300);
    double writer = 0, baseline = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < kScenarios; ++k) {
            report[k] = std::min(report[k], reportCost(threadCounts[k]));
            waitUntilDrained(logger);
            floorNs[k] = std::min(floorNs[k], floorCost(threadCounts[k]));
        }
        writer = std::max(writer, writerRate(logger));
        baseline = std::max(baseline, fputsRate(folder));
    }
    log_stop();

    printf("threads  log_report ns/call  floor ns/call  ratio (goal at most 3)\n");
    for (int k = 0; k < kScenarios; ++k)
        printf("%7d  %18.0f  %13.0f  %5.2f\n", threadCounts[k], report[k], floorNs[k],
               report[k] / floorNs[k]);
    printf("(floor: format, allocate and queue from as many threads, no signalling;\n"
           " log_report runs while the writer drains the queue)\n");
    printf("writer into the log file: %10.0f lines/s\n", writer);
    printf("fputs baseline:           %10.0f lines/s\n", baseline);
    printf("writer / fputs:           %10.2f (goal at least 0.8)\n", writer / baseline);
    removeTree(folder);
    return 0;
}
