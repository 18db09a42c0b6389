#include "stop_command.h"

#include <windows.h>

#include "publisher.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "stack_messages.h"
#include "stop_event.h"
#include "stop_notice.h"
#include "util/win_handles.h"

namespace {

constexpr int kExitFailed = 1;

// How long --stop waits for the simulator to end: past its last tries to
// record the stopped state.
constexpr DWORD kStopWaitMs = 10000;
static_assert(kStopWaitMs > kStopRecordMs + 2000, "--stop outwaits the stop's own tries");
constexpr DWORD kStopPollMs = 20;

// The simulator's process, when this account may wait for it and it is the
// one that published the notice (a process ID alone may be another's by now).
tq::UniqueHandle noticeProcess(const StopNoticeReader& notice) {
    tq::UniqueHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, notice.processId()));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!process || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
        ((uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime) != notice.startTime())
        return {};
    return process;
}

// What the notice says once the simulator ended: its status and, when it
// could not record its stopped state, why.
int reportOutcome(const std::wstring& eventName, const std::wstring& file,
                  const StopOutcome& outcome) {
    const std::wstring stopped = L"the simulator of " + eventName;
    switch (outcome.exitStatus) {
    case 0:
        printStackLine(L"tqzep-stack: stopped " + stopped + L"; it has let go of " + file);
        return 0;
    case kExitStopNotRecorded:
        printStackError(stopped + L" stopped and has let go of " + file +
                        L", but its stopped state was not recorded: " +
                        stopNotRecordedReason(outcome.recordError) +
                        L"; tools show it as gone without stopping");
        return kExitStopNotRecorded;
    default:
        printStackError(stopped + L" stopped with status " + std::to_wstring(outcome.exitStatus) +
                        L" and has let go of " + file + L" (its own output says why)");
        return kExitFailed;
    }
}

// Waits for the simulator's last word in its notice, or for its end.
int awaitNotice(const std::wstring& eventName, const StopNoticeReader& notice,
                const tq::UniqueHandle& process) {
    const std::wstring file = notice.areaFile();
    for (DWORD waited = 0; waited < kStopWaitMs; waited += kStopPollMs) {
        StopOutcome outcome;
        if (notice.ended(outcome))
            return reportOutcome(eventName, file, outcome);
        if (!process) {
            Sleep(kStopPollMs);
            continue;
        }
        if (WaitForSingleObject(process.get(), kStopPollMs) != WAIT_OBJECT_0)
            continue;
        if (notice.ended(outcome)) // its last word came just before its end
            return reportOutcome(eventName, file, outcome);
        DWORD status = 0;
        GetExitCodeProcess(process.get(), &status);
        std::wstring text = L"the simulator of " + eventName;
        text += L" (process " + std::to_wstring(notice.processId());
        text += L") ended with status " + std::to_wstring(status);
        text += L" before it finished its stop; whether it recorded its stopped state and let "
                L"go of " +
                file + L" cannot be told";
        printStackError(text);
        return kExitFailed;
    }
    printStackError(L"asked to stop, the simulator of " + eventName + L" (process " +
                    std::to_wstring(notice.processId()) + L") still holds " + file + L" after " +
                    std::to_wstring(kStopWaitMs / 1000) + L" s");
    return kExitFailed;
}

// Without a notice the file it held cannot be told: waits until no stack
// holds the area of this process's own profile, and says only that.
int awaitPresence(const std::wstring& eventName) {
    const std::wstring file = areaFilePath();
    for (DWORD waited = 0; waited < kStopWaitMs; waited += kStopPollMs) {
        int present = 0;
        if (!query_stack_presence(&present) || present == 0) {
            std::wstring text = L"tqzep-stack: stopped the simulator of " + eventName;
            text += L"; no stack holds " + file;
            text += L" now (which file the simulator held cannot be told: it published no stop "
                    L"notice)";
            printStackLine(text);
            return 0;
        }
        Sleep(kStopPollMs);
    }
    printStackError(L"asked to stop, a stack still holds " + file + L" after " +
                    std::to_wstring(kStopWaitMs / 1000) + L" s");
    return kExitFailed;
}

} // namespace

std::wstring stopNotRecordedReason(unsigned long error) {
    if (error == ERROR_LOCK_VIOLATION)
        return L"another process held the lock of its record for " +
               std::to_wstring(kStopRecordMs / 1000) + L" s; " + errorWords(error);
    return errorWords(error);
}

// The stop event exists only while a simulator holds the status area, so
// this reaches that one; one that another account made is left alone.
int stopRunningSimulator(const std::wstring& eventName) {
    std::wstring refusal;
    tq::UniqueHandle stop = openStopEvent(eventName, refusal);
    if (!stop) {
        printStackError(refusal);
        return kExitFailed;
    }
    // Opened before the stop, so that it outlives the simulator.
    StopNoticeReader notice;
    const bool noticed = notice.open(eventName);
    tq::UniqueHandle process = noticed ? noticeProcess(notice) : tq::UniqueHandle();
    if (!SetEvent(stop.get())) {
        const DWORD error = GetLastError();
        printStackError(L"the stop event " + eventName + L" cannot be set; " + errorWords(error));
        return kExitFailed;
    }
    stop.reset();
    return noticed ? awaitNotice(eventName, notice, process) : awaitPresence(eventName);
}
