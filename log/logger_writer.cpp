// The writer thread: waits for work, drains the queue into the log file in
// bounded passes and reports records that a full queue refused.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "log/log_line.h"
#include "log/logger.h"

namespace {

// Records written by drain passes since the last flush they caused. Kept
// across stops and starts; only the writer thread touches it.
// On a line of its own: it changes with every line written.
alignas(64) uint32_t g_linesSinceFlush = 0;

constexpr char kLoggerSource[] = "TQLUMOLogger";
constexpr int kFilledupReportSeconds = 60; // the text always names the nominal period

// Marks a stretch in which the writer opens files or lists their folder, for
// the end of the process (see TQLUMOLogger::opening_). Set before the first
// request, cleared only once the last one has returned.
class OpeningMark {
  public:
    explicit OpeningMark(std::atomic<bool>& opening) noexcept : opening_(opening) {
        opening_.store(true, std::memory_order_seq_cst);
    }
    ~OpeningMark() { opening_.store(false, std::memory_order_release); }
    OpeningMark(const OpeningMark&) = delete;
    OpeningMark& operator=(const OpeningMark&) = delete;

  private:
    std::atomic<bool>& opening_;
};

bool armTimer(HANDLE timer, LONGLONG period) {
    LARGE_INTEGER due;
    due.QuadPart = period;
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

} // namespace

unsigned __stdcall TQLUMOLogger::writerProcedure(void* logger) {
    auto* self = static_cast<TQLUMOLogger*>(logger);
    HMODULE module = self->writerModule_;
    self->runWriter(); // the logger may be started again once this returns
    FreeLibraryAndExitThread(module, 0);
}

void TQLUMOLogger::runWriter() {
    {
        const OpeningMark opening(opening_);
        openLogFileOnWriter();
    }
    SetEvent(fileOpened_.get());
    filledupTimer_.reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
    armFilledupTimer();

    // Earlier handles win when several are signalled.
    const HANDLE events[] = {flushRequest_.get(), dataQueued_.get(), stopRequest_.get()};
    // Set when the last cycle saw records come that no report signalled: the
    // next wait only looks whether a flush or a stop comes first.
    bool due = false;
    for (;;) {
        DWORD woken = WaitForMultipleObjects(
            3, events, FALSE, due ? 0 : static_cast<DWORD>(settings_.threadEventTimeOut));
        bool flushAfterCycle = false;
        if (woken == WAIT_OBJECT_0) {
            if (!ResetEvent(flushRequest_.get()) || !resetDataQueued())
                continue;
            flushAfterCycle = true;
        } else if (woken == WAIT_OBJECT_0 + 1) {
            if (!resetDataQueued())
                continue;
        } else if (woken == WAIT_TIMEOUT) {
            flushAfterCycle = !due; // a cycle for queued records is no time-out
        } else if (woken == WAIT_OBJECT_0 + 2) {
            break;
        } else {
            continue;
        }
        if (seam_.cyclePermits)
            WaitForSingleObject(seam_.cyclePermits, INFINITE);
        if (runCycle() && flushAfterCycle)
            logFile_->flushLogFile();
        due = endCycle();
        if (seam_.cycleDone)
            SetEvent(seam_.cycleDone);
    }
    finishWriter();
}

// The flag stays set through the cycle: a report meanwhile leaves the event
// alone (no kernel call), and the writer signals for it once the cycle ends.
bool TQLUMOLogger::resetDataQueued() {
    return ResetEvent(dataQueued_.get()) != FALSE;
}

// Clears the flag, then looks whether a record was offered during the cycle
// (or the cycle left one for the next, after a rotation): then the next cycle
// is due, as that record's report would have made it, and the flag is set
// again so reports still leave the event alone; true when the writer itself
// must go on (no report has set the event). A report that finds the flag
// cleared signals by itself; either it or this check sees the other's write
// (both sides order them with a full fence).
bool TQLUMOLogger::endCycle() {
    dataQueuedSignalled_.store(false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool again = std::exchange(anotherCycle_, false);
    if (!again && queue_.totals().offered == offeredAtCycle_)
        return false;
    return !dataQueuedSignalled_.exchange(true);
}

bool TQLUMOLogger::runCycle() {
    const TQLUMOLogQueue::Totals totals = queue_.totals();
    offeredAtCycle_ = totals.offered;
    if (!logFile_) {
        queue_.clear(); // no file to write them to
        return false;
    }
    if (!drain(totals.count))
        return false;
    return writeFilledupLog(false);
}

void TQLUMOLogger::finishWriter() {
    ResetEvent(stopRequest_.get());
    if (logFile_) {
        drain(queue_.count());
        writeFilledupLog(true);
    }
    filledupTimer_.reset();
    if (logFile_)
        logFile_->flushLogFile();
    fileBusy_.store(true, std::memory_order_release);
    logFile_.reset(); // closes the current file
    folders_.reset();
    name_.clear();
    flushRequest_.reset();
    dataQueued_.reset();
    stopRequest_.reset();
    fileOpened_.reset();
    queue_.clear(); // what a final pass could not take is destroyed unwritten
    writerThread_.reset();
    // The last touch of the logger: the stopper may reuse it at once.
    SetEvent(writerEnded_.get());
}

// The records of a pass are taken from the front a batch at a time: looked
// at under the queue's lock shared, written, then removed under it
// exclusively and released together. Until their removal they still count
// against queue_max, as a record in the writer's hands always has.
bool TQLUMOLogger::drain(size_t count) {
    size_t steps = std::min(static_cast<size_t>(settings_.queueMax), count);
    TQLUMOLogRecord* batch[kDrainBatch];
    size_t taken = 0, written = 0;
    uint64_t first = 0; // the queue's number of batch[0]
    auto removeWritten = [&] {
        queue_.takeFront(written);
        TQLUMOLogRecord::releaseAll(batch, written);
        taken = written = 0;
    };
    bool passed = true;
    for (size_t step = 0; step < steps; ++step) {
        bool rotated = false;
        if (!rotateIfFull(rotated)) {
            passed = false;
            break;
        }
        if (rotated) {
            // The record this step would have taken waits for the next cycle;
            // that cycle comes at once, not at the next report or time-out.
            anotherCycle_ = true;
            continue;
        }
        if (written == taken) {
            removeWritten();
            taken = queue_.peekFront(batch, std::min(kDrainBatch, steps - step));
            if (taken == 0) {
                passed = false;
                break;
            }
            first = queue_.frontNumber();
        }
        const uint64_t number = first + written;
        writeRecord(*batch[written++], number, lineBuffer_);
        lastWritten_.store(number, std::memory_order_release);
        // ">=": the counter outlives a restart with a smaller flush_per_line.
        if (++g_linesSinceFlush >= static_cast<uint32_t>(settings_.flushPerLine)) {
            logFile_->flushLogFile();
            g_linesSinceFlush = 0;
        }
    }
    removeWritten(); // what was looked at but not written stays queued
    return passed;
}

// A rotation takes a step of its own, so a file ends at most one line above
// rotate_size. The lines buffered for the old file are written out first:
// while the object is being replaced, nothing in it may be taken over.
bool TQLUMOLogger::rotateIfFull(bool& rotated) {
    rotated = false;
    if (logFile_->getFileSize() < settings_.rotateSize)
        return true;
    logFile_->flushLogFile();
    bool done = false;
    {
        const OpeningMark opening(opening_);
        fileBusy_.store(true, std::memory_order_release);
        done = logFile_->rotateLogFile(settings_.rotateGeneration) != 0;
        fileBusy_.store(false, std::memory_order_release);
    }
    rotated = done;
    return done;
}

void TQLUMOLogger::writeOutBuffered() noexcept {
    if (logFile_)
        logFile_->flushLogFile();
}

int TQLUMOLogger::write(TQLUMOLogRecordPtr record) {
    if (!record)
        return 0;
    writeRecord(*record, lastWritten_.load(std::memory_order_relaxed), lineBuffer_);
    return 1;
}

void TQLUMOLogger::writeRecord(const TQLUMOLogRecord& record, uint64_t mark, std::string& line) {
    constexpr int kWriteLine = 702;
    try {
        line.clear();
        tqlog::appendLogLine(line, {record.time(), record.level(), record.file(), record.function(),
                                    record.line(), record.code(), record.message()});
        logFile_->writeLine(line, mark);
    } catch (const std::exception& e) {
        const char* what = e.what();
        const OpeningMark opening(opening_);
        TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::write", kWriteLine,
                                (what && *what) ? what : "Unknown exception");
    } catch (...) {
        const OpeningMark opening(opening_);
        TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::write", kWriteLine,
                                "Unknown exception");
    }
}

bool TQLUMOLogger::writeFilledupLog(bool final) {
    if (!final && GetTickCount64() < timerQuietUntil_)
        return true; // not due: the poll below would say so
    DWORD due = WaitForSingleObject(filledupTimer_.get(), 0);
    if (due != WAIT_OBJECT_0 && due != WAIT_TIMEOUT)
        return false;
    if (due == WAIT_TIMEOUT && !final)
        return true;

    if (discarded_.load() > 0) {
        // Take what was counted so far; discards counted meanwhile stay for the next report.
        int64_t taken = discarded_.load();
        discarded_.fetch_add(-taken);
        if (taken > 0) {
            char message[tqlog::kPieceBufferSize];
            snprintf(message, sizeof message,
                     "***** Log buffer queue is filld up!! *****,  The logger threw away %lld "
                     "log(s) in the recent %d [s].",
                     static_cast<long long>(taken), kFilledupReportSeconds);
            TQLUMOLogRecord::Fields fields{
                {},  name_, kLoggerSource,         "TQLUMOLogger::writeFilledupLog",
                600, 1,     0x1100FE6200000001ULL, message};
            GetLocalTime(&fields.time);
            TQLUMOLogRecordPtr record = TQLUMOLogRecord::create(fields);
            if (!record)
                return false;
            write(std::move(record));
        }
    }
    return armFilledupTimer();
}

// Arms the timer and notes until when it certainly has not run out: the
// writer polls it after every cycle, and each poll is a call into the kernel.
// The margin covers the two clocks' rounding.
bool TQLUMOLogger::armFilledupTimer() {
    constexpr ULONGLONG kMarginMilliseconds = 50;
    const ULONGLONG period = static_cast<ULONGLONG>(-seam_.filledupReportPeriod) / 10000;
    timerQuietUntil_ = 0;
    if (!armTimer(filledupTimer_.get(), seam_.filledupReportPeriod))
        return false;
    if (period > kMarginMilliseconds)
        timerQuietUntil_ = GetTickCount64() + period - kMarginMilliseconds;
    return true;
}
