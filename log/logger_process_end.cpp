// The end of the process: what the writer left queued or buffered is written
// by the thread that ends the process.
//
// When a process ends (return from main, exit, ExitProcess), the system first
// ends every other thread wherever it is, the writer among them, and then
// tells each library on the ending thread, under the loader lock. Whatever
// the writer had in hand is found from what it published: the file object
// says which of the queue's records its buffer holds (whole lines only) and
// where in the file that buffer goes, so it is written once even if the
// writer was ended in the middle of writing it; the queue holds the rest,
// numbered. TerminateProcess runs nothing of this: what was queued is lost.
#include <algorithm>

#include "log/logger.h"

void TQLUMOLogger::writeOutAtProcessEnd() noexcept {
    if (state() == kStopped)
        return;
    // A stop that timed out, whose writer has ended since: nothing is left.
    if (writerEnded_ && WaitForSingleObject(writerEnded_.get(), 0) == WAIT_OBJECT_0)
        return;
    const ULONGLONG deadline = GetTickCount64() + kProcessEndWriteMilliseconds;
    // The system ends the other threads before it tells the libraries, but
    // the end of one may still be under way (Wine ends them by a signal each):
    // nothing of the writer's is touched until it has ended. An ended
    // thread needs no loader lock to be seen ended, so the wait cannot
    // deadlock; it is bounded all the same.
    if (writerThread_ &&
        WaitForSingleObject(writerThread_.get(),
                            static_cast<DWORD>(kProcessEndWriteMilliseconds)) != WAIT_OBJECT_0)
        return;
    // A reporter or the writer ended while it held the queue's lock: it is
    // never released, and the records are left.
    if (!queue_.lockFreeBefore(deadline))
        return;
    // A writer ended while it was opening files may have left a descriptor
    // on its way to it, which the next request for one would take (under
    // Wine); then only the file the writer had open, whose descriptor it
    // already holds, is written: nothing is opened, no rotation begun, and
    // without a file the records are left. The writer opens the log file
    // first thing, so this costs only a process that ends within that time.
    const bool mayOpen = !opening_.load(std::memory_order_acquire);
    uint64_t written = lastWritten_.load(std::memory_order_acquire);
    if (logFile_ && fileBusy_.load(std::memory_order_acquire)) {
        // Half replaced or half closed by the ended writer, its lines
        // already written out: left as it is, never destroyed, and the file
        // opened anew.
        TQLUMOLogFile* const leftAsItIs = logFile_.release();
        static_cast<void>(leftAsItIs);
    }
    if (logFile_)
        written = std::max(written, logFile_->takeOver());
    else if (queue_.count() == 0)
        return; // no file to begin for nothing
    else if (mayOpen && !noLogFile_.load() && !logFileFolder_.empty())
        openLogFileOnWriter(); // the writer ended before it began to open the file
    if (!logFile_)
        return;

    const uint64_t front = queue_.frontNumber();
    if (written >= front)
        queue_.takeFront(static_cast<size_t>(written - front + 1));
    const size_t steps = std::min(static_cast<size_t>(settings_.queueMax), queue_.count());
    for (size_t step = 0; step < steps && GetTickCount64() < deadline; ++step) {
        // Without a rotation the file may end above rotate_size.
        bool rotated = false;
        if (mayOpen && !rotateIfFull(rotated))
            break;
        if (rotated)
            continue;
        TQLUMOLogRecord* record = nullptr;
        if (queue_.peekFront(&record, 1) == 0)
            break;
        writeRecord(*record, queue_.frontNumber(), endLineBuffer_);
        // The record itself is left to the end of the process: its block may
        // belong to a pool that an ended thread was changing.
        queue_.takeFront(1);
    }
    logFile_->flushLogFile();
}
