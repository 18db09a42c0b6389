#include "log/logger_manager.h"

#include <atomic>
#include <new>

#include "layout/product_layout.h"
#include "log/log_report.h"
#include "util/win_handles.h"

namespace {

// The log manager's whole state. Both pointers start out null before any
// code runs (constant initialisation), so first use needs no set-up order.
struct ManagerState {
    std::atomic<SRWLOCK*> lock{nullptr};
    std::atomic<TQLUMOLogger*> logger{nullptr}; // never destroyed once made
};
alignas(64) ManagerState g_manager; // read by every report: no neighbour that changes

using tq_layout::kLibraryLogger;

} // namespace

SRWLOCK* TQLUMOLoggerManager::existingLock() noexcept {
    return g_manager.lock.load(std::memory_order_acquire);
}

// The lock is made on first use. Two first users may race: each makes a
// lock, one installs its own with a compare-and-swap and the other frees its
// copy and takes the installed one, so every caller uses the same lock.
SRWLOCK* TQLUMOLoggerManager::obtainLock() noexcept {
    if (SRWLOCK* lock = existingLock())
        return lock;
    auto* fresh = new (std::nothrow) SRWLOCK(SRWLOCK_INIT);
    if (!fresh)
        return nullptr;
    SRWLOCK* installed = nullptr;
    if (g_manager.lock.compare_exchange_strong(installed, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;
    return installed;
}

void TQLUMOLoggerManager::releaseLock() noexcept {
    delete g_manager.lock.exchange(nullptr);
}

void TQLUMOLoggerManager::writeOutAtUnload() noexcept {
    if (TQLUMOLogger* logger = TQLUMOLoggerManager::logger())
        logger->writeOutBuffered();
}

void TQLUMOLoggerManager::writeOutAtProcessEnd() noexcept {
    if (TQLUMOLogger* logger = TQLUMOLoggerManager::logger())
        logger->writeOutAtProcessEnd();
}

TQLUMOLogger* TQLUMOLoggerManager::logger() noexcept {
    return g_manager.logger.load(std::memory_order_acquire);
}

TQLUMOLogger* TQLUMOLoggerManager::instanceLocked() noexcept {
    if (TQLUMOLogger* existing = logger())
        return existing;
    TQLUMOLogger* fresh = nullptr;
    try {
        fresh = new TQLUMOLogger();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    g_manager.logger.store(fresh, std::memory_order_release);
    return fresh;
}

TQLUMOLogger* TQLUMOLoggerManager::instance() noexcept {
    SRWLOCK* lock = obtainLock();
    if (!lock)
        return nullptr;
    tq::SrwExclusiveGuard guard(*lock);
    return instanceLocked();
}

int TQLUMOLoggerManager::initialize() {
    SRWLOCK* lock = obtainLock();
    if (!lock)
        return 0;
    tq::SrwExclusiveGuard guard(*lock);
    TQLUMOLogger* logger = instanceLocked();
    if (!logger)
        return 0;
    switch (logger->state()) {
    case TQLUMOLogger::kRunning:
        // A writer that found no log file drops every report for good: it is
        // stopped, and the start tries the file again (the folder may be
        // there now).
        if (logger->lostLogFile()) {
            if (!logger->stop())
                return 0;
            break;
        }
        // Written whatever log_level says.
        return logger->log("TQLUMOLoggerManager", "TQLUMOLoggerManager::initialize", 57,
                           0x1100FE6200000002ULL, kLevelWarning,
                           "***** TQLUMOLoggerManager::initialize() is already called!! *****");
    case TQLUMOLogger::kStopping:
        // A stop that ran out of time: the writer may have ended since.
        if (!logger->awaitWriterEnd(0))
            return 0;
        break;
    case TQLUMOLogger::kStopped:
        break;
    }
    return logger->start(kLibraryLogger) ? 1 : 0;
}

int TQLUMOLoggerManager::finalize() {
    TQLUMOLogger* logger = TQLUMOLoggerManager::logger();
    SRWLOCK* lock = existingLock();
    if (!logger || !lock)
        return 0;
    tq::SrwExclusiveGuard guard(*lock);
    switch (logger->state()) {
    case TQLUMOLogger::kRunning:
        return logger->stop() ? 1 : 0;
    case TQLUMOLogger::kStopping:
        // An earlier stop ran out of time: this one waits again.
        return logger->awaitWriterEnd(logger->writerSeam().stopWaitMilliseconds) ? 1 : 0;
    case TQLUMOLogger::kStopped:
        break;
    }
    return 0;
}

LoggerReadAccess::LoggerReadAccess() noexcept {
    TQLUMOLogger* logger = TQLUMOLoggerManager::logger();
    if (!logger)
        return;
    lock_ = TQLUMOLoggerManager::existingLock();
    if (!lock_)
        return;
    AcquireSRWLockShared(lock_);
    logger_ = logger;
}

LoggerReadAccess::~LoggerReadAccess() {
    if (lock_)
        ReleaseSRWLockShared(lock_);
}
