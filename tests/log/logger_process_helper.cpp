// Helper process for what needs a fresh logger or leaves it unusable:
//   stop-times-out  a stop whose writer does not end within the wait leaves
//                   the logger stopping for good;
//   first-use-race  threads that start the logger at once, before anything
//                   else used it, share one manager lock and start it once.
// Exit code 0 when every check held, else the number of the first that failed.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "log/log_report.h"
#include "log/logger_manager.h"
#include "util/win_handles.h"

namespace {

constexpr char kHeldText[] = "queued before the stop";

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

    // Once let go the writer writes what it had and ends; the logger still
    // counts as stopping, since no stop saw the end.
    ReleaseSemaphore(permits.get(), 1000, nullptr);
    for (ULONGLONG deadline = GetTickCount64() + 30000; !onDisk(*logger, kHeldText); Sleep(10)) {
        if (GetTickCount64() > deadline)
            return 11;
    }
    if (log_is_running() != 1)
        return 12;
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

} // namespace

int main(int argc, char** argv) {
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "stop-times-out")
        return stopTimesOut();
    if (scenario == "first-use-race")
        return firstUseRace();
    return 100;
}
