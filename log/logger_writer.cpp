// The writer thread: waits for work, drains the queue into the log file in
// bounded passes and reports records that a full queue refused.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "log/log_line.h"
#include "log/logger.h"

namespace {

// Records written by drain passes since the last flush they caused. Kept
// across stops and starts; only the writer thread touches it.
uint32_t g_linesSinceFlush = 0;

constexpr char kLoggerSource[] = "TQLUMOLogger";
constexpr int kFilledupReportSeconds = 60; // the text always names the nominal period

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
    openLogFileOnWriter();
    filledupTimer_.reset(CreateWaitableTimerW(nullptr, TRUE, nullptr));
    armTimer(filledupTimer_.get(), seam_.filledupReportPeriod);

    // Earlier handles win when several are signalled.
    const HANDLE events[] = {flushRequest_.get(), dataQueued_.get(), stopRequest_.get()};
    for (;;) {
        DWORD woken = WaitForMultipleObjects(3, events, FALSE,
                                             static_cast<DWORD>(settings_.threadEventTimeOut));
        bool flushAfterCycle = false;
        if (woken == WAIT_OBJECT_0) {
            if (!ResetEvent(flushRequest_.get()) || !resetDataQueued())
                continue;
            flushAfterCycle = true;
        } else if (woken == WAIT_OBJECT_0 + 1) {
            if (!resetDataQueued())
                continue;
        } else if (woken == WAIT_TIMEOUT) {
            flushAfterCycle = true;
        } else if (woken == WAIT_OBJECT_0 + 2) {
            break;
        } else {
            continue;
        }
        if (seam_.cyclePermits)
            WaitForSingleObject(seam_.cyclePermits, INFINITE);
        if (runCycle() && flushAfterCycle)
            logFile_->flushLogFile();
        if (seam_.cycleDone)
            SetEvent(seam_.cycleDone);
    }
    finishWriter();
}

// The event is reset before the flag is cleared, and both before the cycle
// reads the queue's count: a report that still sees the flag set has its
// record counted by this cycle; one that sees it cleared signals again.
// (Clearing first would let a report signal between the two steps and have
// its signal wiped, leaving the flag set and the event clear.)
bool TQLUMOLogger::resetDataQueued() {
    if (!ResetEvent(dataQueued_.get()))
        return false;
    dataQueuedSignalled_.store(false);
    return true;
}

bool TQLUMOLogger::runCycle() {
    if (!logFile_) {
        queue_.clear(); // no file to write them to
        return false;
    }
    if (!drain(queue_.count()))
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
    logFile_.reset(); // flushes and closes the current file
    folders_.reset();
    name_.clear();
    flushRequest_.reset();
    dataQueued_.reset();
    stopRequest_.reset();
    queue_.clear(); // what a final pass could not take is destroyed unwritten
    writerThread_.reset();
    // The last touch of the logger: the stopper may reuse it at once.
    SetEvent(writerEnded_.get());
}

bool TQLUMOLogger::drain(size_t count) {
    size_t steps = std::min(static_cast<size_t>(settings_.queueMax), count);
    for (size_t step = 0; step < steps; ++step) {
        // A rotation takes a step of its own, so a file ends at most one line
        // above rotate_size.
        if (logFile_->getFileSize() >= settings_.rotateSize) {
            if (!logFile_->rotateLogFile(settings_.rotateGeneration))
                return false;
            // The record this step would have taken waits for the next cycle;
            // that cycle comes at once, not at the next report or time-out.
            signalDataQueued();
            continue;
        }
        TQLUMOLogRecordPtr record = queue_.takeFront();
        if (!record)
            return false;
        if (write(std::move(record)) != 1)
            return false;
        // ">=": the counter outlives a restart with a smaller flush_per_line.
        if (++g_linesSinceFlush >= static_cast<uint32_t>(settings_.flushPerLine)) {
            logFile_->flushLogFile();
            g_linesSinceFlush = 0;
        }
    }
    return true;
}

int TQLUMOLogger::write(TQLUMOLogRecordPtr record) {
    if (!record)
        return 0;
    constexpr int kWriteLine = 702;
    try {
        lineBuffer_.clear();
        tqlog::appendLogLine(lineBuffer_,
                             {record->time(), record->level(), record->file(), record->function(),
                              record->line(), record->code(), record->message()});
        logFile_->writeLine(lineBuffer_);
    } catch (const std::exception& e) {
        const char* what = e.what();
        TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::write", kWriteLine,
                                (what && *what) ? what : "Unknown exception");
    } catch (...) {
        TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::write", kWriteLine,
                                "Unknown exception");
    }
    return 1;
}

bool TQLUMOLogger::writeFilledupLog(bool final) {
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
    return armTimer(filledupTimer_.get(), seam_.filledupReportPeriod);
}
