// The log manager: the process's one logger and the manager lock that guards
// its state. Start and stop take the lock exclusively; reports, flush
// requests and state queries take it shared.
#pragma once

#include <windows.h>

#include "log/logger.h"

class TQLUMOLoggerManager {
  public:
    TQLUMOLoggerManager() = delete;

    // Starts the logger: 1 when this call started it, the result of queuing
    // an "already called" warning when it runs, 0 on failure or while the
    // writer of a stop that timed out has not ended yet (once it has, the
    // logger starts again).
    static int initialize();
    // Stops a running logger: 1 when the writer ended within the wait, else 0.
    // After a stop that timed out, waits for that writer again: 1 when it
    // ended within the wait (the logger is then stopped).
    static int finalize();

    // The logger, null until the first initialize (no log manager exists).
    static TQLUMOLogger* logger() noexcept;
    // The logger, created if need be without starting it; null when memory
    // runs out. Lets tests set the writer's seam before a start.
    static TQLUMOLogger* instance() noexcept;
    // Frees the manager lock when the library is unloaded; from then on every
    // report is dropped.
    static void releaseLock() noexcept;
    // Hands what the writer has buffered to the log file, when the library
    // is unloaded: then either the process ends and the system has ended the
    // writer, or the writer has ended already (a running one holds the
    // library loaded). Takes no lock.
    static void writeOutAtUnload() noexcept;
    // At the end of the process, after the system has ended every other
    // thread: writes what the logger still holds (TQLUMOLogger::
    // writeOutAtProcessEnd). Takes no lock.
    static void writeOutAtProcessEnd() noexcept;

  private:
    friend class LoggerReadAccess;
    static SRWLOCK* existingLock() noexcept;
    static SRWLOCK* obtainLock() noexcept;
    static TQLUMOLogger* instanceLocked() noexcept;
};

// Holds the manager lock shared for a scope, when a log manager exists.
class LoggerReadAccess {
  public:
    LoggerReadAccess() noexcept;
    ~LoggerReadAccess();
    LoggerReadAccess(const LoggerReadAccess&) = delete;
    LoggerReadAccess& operator=(const LoggerReadAccess&) = delete;

    // Null when no log manager exists.
    TQLUMOLogger* logger() const noexcept { return logger_; }
    // The logger while it runs, else null.
    TQLUMOLogger* runningLogger() const noexcept {
        return logger_ && logger_->state() == TQLUMOLogger::kRunning ? logger_ : nullptr;
    }

  private:
    SRWLOCK* lock_ = nullptr;
    TQLUMOLogger* logger_ = nullptr;
};
