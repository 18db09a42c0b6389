// The library's one logger: settings, the record queue, the current log file
// and the writer thread that drains the queue into it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "log/log_file.h"
#include "log/log_queue.h"
#include "log/logger_config.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

class TQLUMOLogger {
  public:
    enum State : int32_t { kStopped = 0, kRunning = 1, kStopping = 2 };

    // Relative due time of the discarded-records report, in 100-ns units (60 s).
    static constexpr LONGLONG kFilledupReportPeriod = -600000000LL;
    // How long a stop waits for the writer; fixed, unlike thread_event_time_out.
    static constexpr DWORD kStopWaitMilliseconds = 60000;
    // How long the end of the process may spend writing out what the writer
    // left queued (besides opening the file, when the writer never did): the
    // process's exit waits for it, and a lock that an ended thread held is
    // tried no longer than this.
    static constexpr ULONGLONG kProcessEndWriteMilliseconds = 500;
    // How long the first report after a start waits for the writer to have
    // opened the log file: from then on the file is there for the end of
    // the process, which then need not open it (see opening_).
    static constexpr DWORD kFirstReportWaitMilliseconds = 2000;

    // Test seam: lets a test hold the writer before each cycle, see each cycle
    // end, and shorten the two fixed periods. Change it only while the logger
    // is stopped; the defaults leave the writer's behaviour untouched.
    struct WriterSeam {
        HANDLE cyclePermits = nullptr; // semaphore: one permit taken before every cycle
        HANDLE cycleDone = nullptr;    // event: set after every cycle
        LONGLONG filledupReportPeriod = kFilledupReportPeriod;
        DWORD stopWaitMilliseconds = kStopWaitMilliseconds;
    };

    TQLUMOLogger() = default;
    TQLUMOLogger(const TQLUMOLogger&) = delete;
    TQLUMOLogger& operator=(const TQLUMOLogger&) = delete;

    // Reads the settings, opens the log file and starts the writer. A failed
    // start releases what it created and leaves the logger stopped.
    bool start(const char* name);
    // Asks the writer to end and waits for it; true when it ended in time
    // (then stopped), else the logger stays stopping until a later
    // awaitWriterEnd sees the writer ended. The caller holds the manager
    // lock exclusively.
    bool stop();
    // While stopping: waits up to milliseconds for the writer to end; true
    // when it has, and then the logger is stopped, its events released.
    bool awaitWriterEnd(DWORD milliseconds);
    bool readConfig();
    // Checks the log file folder (made when it alone is missing) and holds
    // it; the folder is listed and the file opened on the writer thread.
    bool openLogFile();

    // Queues one record (or counts it as discarded when the queue is full)
    // and wakes the writer. 1 on success, 0 when memory ran out. Checks
    // neither state nor level: callers do. The first report after a start
    // waits up to kFirstReportWaitMilliseconds for the writer's open of the
    // log file; no other report waits.
    int log(std::string_view file, std::string_view function, int line, uint64_t code, int level,
            std::string_view message) noexcept;
    // Wakes the writer to write out the queue and flush; nonzero on success.
    int requestFlush() noexcept;

    // Hands the current file's buffered lines to it; only where no writer
    // thread runs any more (the library's unload).
    void writeOutBuffered() noexcept;
    // At the end of the process, when the system has ended every other
    // thread, the writer among them, wherever it was: writes what the writer
    // had buffered and then what is still queued, each record once, through
    // the same file, rotation and line format, within
    // kProcessEndWriteMilliseconds and at most queue_max records. Opens the
    // log file when the writer never began to, and rotates, unless the
    // writer was ended while it was opening files (see opening_). Takes no
    // lock for good and loads nothing (it runs under the loader lock).
    void writeOutAtProcessEnd() noexcept;

    // Writer side (the writer thread only).
    bool drain(size_t count);
    int write(TQLUMOLogRecordPtr record);
    // One drain step that rotates when the file is full; false when the
    // rotation failed.
    bool rotateIfFull(bool& rotated);
    // Records the writer takes from the queue at a time, under one lock.
    static constexpr size_t kDrainBatch = 256;
    bool writeFilledupLog(bool final);

    // Both may be read without the manager lock, to turn a report away
    // before it is formatted; the hand-over itself checks again under it.
    State state() const noexcept { return state_.load(std::memory_order_acquire); }
    int logLevel() const noexcept { return admittedLevel_.load(std::memory_order_relaxed); }
    const LoggerSettings& settings() const noexcept { return settings_; }
    const std::wstring& logFolder() const noexcept { return logFolder_; }
    const std::string& name() const noexcept { return name_; }
    TQLUMOLogQueue& queue() noexcept { return queue_; }
    // Running, but the writer could not open the log file: reports are dropped.
    bool lostLogFile() const noexcept { return noLogFile_.load(std::memory_order_relaxed); }
    WriterSeam& writerSeam() noexcept { return seam_; }

  private:
    static unsigned __stdcall writerProcedure(void* logger);
    void runWriter();
    bool runCycle();
    bool endCycle();
    bool armFilledupTimer();
    // mark: the queue's number of the record, or of the last one written
    // for a record that never was queued.
    void writeRecord(const TQLUMOLogRecord& record, uint64_t mark, std::string& line);
    void finishWriter();
    bool resetDataQueued();
    // Wakes the writer for a new cycle; 1 when the data-queued event is set.
    int signalDataQueued() noexcept;
    void releaseStartResources() noexcept;
    // The writer's first step: lists the log file folder and opens the file
    // to continue or begins one. Off the loader lock, since what others put
    // in the folder decides how long it takes.
    void openLogFileOnWriter();
    void recordRefusedFolder(const std::wstring& folder, tq::PathVerdict verdict);
    void recordRefusedConfig(const std::wstring& path, const tq::CheckedFile& config);

    // Written under the manager lock held exclusively.
    std::atomic<State> state_{kStopped};
    std::atomic<int> admittedLevel_{0};
    std::unique_ptr<TQLUMOLogFile> logFile_;
    TQLUMOLogQueue queue_;
    std::string name_;
    LoggerSettings settings_;
    std::wstring logFolder_;
    // The all-users profile folder: what lies above it is the machine's
    // business, below it nothing is followed.
    std::wstring logRoot_;
    // The product's folders this logger uses, held while it runs.
    std::unique_ptr<tq::PinnedFolders> folders_;
    std::wstring logFileFolder_; // checked by the start
    std::wstring logFileBase_;
    // Set by the writer when no log file could be opened: reports are dropped.
    std::atomic<bool> noLogFile_{false};
    // The last refusal of the log folder (and of the configuration)
    // recorded in the error log: the start is tried again at every entry the
    // installer log forwards, and each would add the same record again.
    std::string folderRefusal_;
    std::string configRefusal_;

    tq::UniqueHandle dataQueued_;
    tq::UniqueHandle flushRequest_;
    tq::UniqueHandle stopRequest_;
    tq::UniqueHandle writerEnded_;
    // Set by the writer once its first open of the log file is done, either
    // way; and whether a report has waited for that since the start.
    tq::UniqueHandle fileOpened_;
    std::atomic<bool> fileOpenAwaited_{false};
    tq::UniqueHandle writerThread_;
    // Beside the data-queued event: true from a reporter's signal until the
    // end of the cycle that serves it, so reports between need no kernel
    // call. Read by every report, written once a cycle: a line of its own.
    alignas(64) std::atomic<bool> dataQueuedSignalled_{false};
    // The writer's own reference to the module that holds its code, taken by
    // the starter and given up by the writer as it exits.
    HMODULE writerModule_ = nullptr;

    alignas(64) std::atomic<int64_t> discarded_{0}; // touched by reporters only when full
    alignas(64) tq::UniqueHandle filledupTimer_;    // writer thread only
    uint64_t offeredAtCycle_ = 0;                   // writer thread only
    bool anotherCycle_ = false;                     // writer thread only
    ULONGLONG timerQuietUntil_ = 0;                 // writer thread only: tick count
    std::string lineBuffer_;                        // writer thread only
    // The queue's number of the last record whose line the writer has handed
    // to the file object; and whether the writer is replacing or closing
    // that object (a rotation, its end), when no one else may use it.
    std::atomic<uint64_t> lastWritten_{0};
    std::atomic<bool> fileBusy_{false};
    // Set while the writer opens files or lists their folder (its first
    // open, a rotation, the error log): then it may have been ended between
    // the system's answer to its request for a file's descriptor and its
    // taking that descriptor. Under Wine descriptors reach the process
    // through one channel, and the next request, at the end of the process,
    // would be handed that stale descriptor and abort the process. So the end
    // of the process asks for no new one while this is set: it writes only
    // through the file the writer had open.
    std::atomic<bool> opening_{false};
    // The process end's own line, made ready at start: nothing is allocated
    // then for a line, whatever the ended writer left half done.
    std::string endLineBuffer_;
    WriterSeam seam_;
};
