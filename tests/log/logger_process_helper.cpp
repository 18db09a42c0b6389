// Helper process for what needs a fresh logger or leaves it unusable:
//   stop-times-out  a stop whose writer does not end within the wait leaves
//                   the logger stopping until that writer has ended; then
//                   logging starts again;
//   first-use-race  threads that start the logger at once, before anything
//                   else used it, share one manager lock and start it once;
//   log-lines TAG COUNT READY GO WRITTEN STOP
//                   one of several processes logging into one folder at once:
//                   sets the event READY, starts logging when GO is set,
//                   reports COUNT lines "TAG nNNNN ...", sets WRITTEN once
//                   they are written and stops logging when STOP is set.
//   error-records BASE FOLDER TAG COUNT GO DONE
//                   one of several processes taking turns on one error log:
//                   COUNT times waits for GO, resets it, appends the record
//                   "TAG record N" (line N) to FOLDER's error log (its folders
//                   checked from BASE down) and sets DONE.
// Exit code 0 when every check held, else the number of the first that failed.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "log/log_report.h"
#include "log/logger_manager.h"
#include "util/win_handles.h"

namespace {

constexpr char kHeldText[] = "queued before the stop";
constexpr char kStartedAgainText[] = "logged after the stop that timed out";

unsigned openHandles() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

// True once a log file of the logger's folder holds text on disk, that is,
// once the writer has written and closed it.
bool onDisk(const TQLUMOLogger& logger, const std::string& text) {
    std::wstring folder = logger.logFolder() + L"\\TQZEPManager";
    WIN32_FIND_DATAW entry;
    tq::UniqueFind find(FindFirstFileW((folder + L"\\*.log").c_str(), &entry));
    if (!find)
        return false;
    do {
        tq::UniqueFile file(CreateFileW((folder + L"\\" + entry.cFileName).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
        char bytes[4096];
        DWORD got = 0;
        if (file && ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr) &&
            std::string(bytes, got).find(text) != std::string::npos)
            return true;
    } while (FindNextFileW(find.get(), &entry));
    return false;
}

int stopTimesOut() {
    TQLUMOLogger* logger = TQLUMOLoggerManager::instance();
    if (!logger)
        return 1;
    tq::UniqueHandle permits(CreateSemaphoreW(nullptr, 0, 1000, nullptr));
    if (!permits)
        return 2;
    logger->writerSeam().cyclePermits = permits.get(); // holds the writer before its first cycle
    logger->writerSeam().stopWaitMilliseconds = 200;
    if (log_start() != 1)
        return 3;
    if (log_report("helper", "run", 1, kLevelInformation, 0, "%s", kHeldText) != 1)
        return 4;

    if (log_stop() != 0)
        return 5; // the held writer cannot end within the wait
    if (log_is_running() != 1)
        return 6;
    if (log_report("helper", "run", 2, kLevelError, 0, "%s", "while stopping") != 0)
        return 7;
    if (log_flush() != 0)
        return 8;
    if (log_start() != 0)
        return 9;
    if (log_stop() != 0)
        return 10;

    // Once let go the writer writes what it had and ends; the logger counts
    // as stopping until a start or a stop sees that end.
    ReleaseSemaphore(permits.get(), 1000, nullptr);
    for (ULONGLONG deadline = GetTickCount64() + 30000; !onDisk(*logger, kHeldText); Sleep(10)) {
        if (GetTickCount64() > deadline)
            return 11;
    }
    if (log_is_running() != 1)
        return 12;
    // The record is on disk once the writer has closed the file, just before
    // it ends: a second stop waits for that end.
    if (log_stop() != 1)
        return 13;
    if (log_is_running() != 0)
        return 14;
    logger->writerSeam() = TQLUMOLogger::WriterSeam();
    if (log_start() != 1)
        return 15;
    if (log_report("helper", "run", 3, kLevelInformation, 0, "%s", kStartedAgainText) != 1)
        return 16;
    if (log_stop() != 1)
        return 17;
    return 0;
}

// A writer held past the stop's wait and let go: the first start after it
// has ended starts logging again, without a stop in between.
int startAfterTimedOutStop() {
    TQLUMOLogger* logger = TQLUMOLoggerManager::instance();
    if (!logger)
        return 1;
    tq::UniqueHandle permits(CreateSemaphoreW(nullptr, 0, 1000, nullptr));
    if (!permits)
        return 2;
    logger->writerSeam().cyclePermits = permits.get();
    logger->writerSeam().stopWaitMilliseconds = 200;
    const unsigned handlesBefore = openHandles();
    if (log_start() != 1)
        return 3;
    if (log_report("helper", "run", 1, kLevelInformation, 0, "%s", kHeldText) != 1)
        return 4;
    if (log_stop() != 0)
        return 5;
    ReleaseSemaphore(permits.get(), 1000, nullptr);
    for (ULONGLONG deadline = GetTickCount64() + 30000; !onDisk(*logger, kHeldText); Sleep(10)) {
        if (GetTickCount64() > deadline)
            return 6;
    }
    logger->writerSeam().cyclePermits = nullptr;
    // The writer's last steps follow the file's close: the start tries until they are done.
    int started = 0;
    for (ULONGLONG deadline = GetTickCount64() + 30000; (started = log_start()) != 1; Sleep(10))
        if (GetTickCount64() > deadline)
            return 7;
    if (log_report("helper", "run", 3, kLevelInformation, 0, "%s", kStartedAgainText) != 1)
        return 8;
    if (log_stop() != 1)
        return 9;
    // Nothing of the stop that timed out is left open.
    if (openHandles() != handlesBefore)
        return 10;
    return 0;
}

int firstUseRace() {
    constexpr int kThreads = 8;
    tq::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<int> results(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            WaitForSingleObject(go.get(), INFINITE);
            results[t] = log_start();
        });
    SetEvent(go.get());
    for (std::thread& thread : threads)
        thread.join();
    // One start, and a warning queued by each of the others.
    for (int result : results)
        if (result != 1)
            return 1;
    return log_stop() == 1 ? 0 : 2;
}

// The named events of one run, opened by name; null where one is missing.
HANDLE openEvent(const char* name) {
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
}

int logLines(const char* tag, int count, char** eventNames) {
    tq::UniqueHandle ready(openEvent(eventNames[0])), go(openEvent(eventNames[1]));
    tq::UniqueHandle written(openEvent(eventNames[2])), stop(openEvent(eventNames[3]));
    if (!ready || !go || !written || !stop || count < 1)
        return 1;
    SetEvent(ready.get());
    if (WaitForSingleObject(go.get(), 30000) != WAIT_OBJECT_0)
        return 2;
    if (log_start() != 1)
        return 3;
    const std::string padding(120, '.');
    for (int i = 0; i < count; ++i)
        if (log_report("helper", "lines", 1, kLevelInformation, 0, "%s n%04d %s", tag, i,
                       padding.c_str()) != 1)
            return 4;
    // Every record is written long before the writer's 60-second time-out,
    // the one held back by the last rotation included.
    TQLUMOLogger* logger = TQLUMOLoggerManager::instance();
    for (ULONGLONG deadline = GetTickCount64() + 20000; logger->queue().count() != 0; Sleep(5))
        if (GetTickCount64() > deadline)
            return 5;
    // The current file stays open until every process is done, so that no
    // rotation of another deletes it.
    SetEvent(written.get());
    if (WaitForSingleObject(stop.get(), 30000) != WAIT_OBJECT_0)
        return 6;
    return log_stop() == 1 ? 0 : 7;
}

int errorRecords(const char* base, const char* folder, const char* tag, int count,
                 char** eventNames) {
    tq::UniqueHandle go(openEvent(eventNames[0])), done(openEvent(eventNames[1]));
    if (!go || !done || count < 1)
        return 1;
    auto wide = [](const std::string& path) { return std::wstring(path.begin(), path.end()); };
    const std::wstring wideBase = wide(base), wideFolder = wide(folder); // ASCII paths
    for (int n = 1; n <= count; ++n) {
        if (WaitForSingleObject(go.get(), 30000) != WAIT_OBJECT_0)
            return 2;
        ResetEvent(go.get());
        const std::string message = std::string(tag) + " record " + std::to_string(n);
        tqlog::writeErrorRecord(wideBase, wideFolder, "TQLUMOLogger", "TQLUMOLogger::write", n,
                                message.c_str());
        SetEvent(done.get());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "stop-times-out")
        return stopTimesOut();
    if (scenario == "start-after-timed-out-stop")
        return startAfterTimedOutStop();
    if (scenario == "first-use-race")
        return firstUseRace();
    if (scenario == "log-lines" && argc == 8)
        return logLines(argv[2], atoi(argv[3]), argv + 4);
    if (scenario == "error-records" && argc == 8)
        return errorRecords(argv[2], argv[3], argv[4], atoi(argv[5]), argv + 6);
    return 100;
}
