// Start, stop and the reporting side of the logger.
#include "log/logger.h"

#include <process.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "layout/product_layout.h"
#include "log/local_clock.h"
#include "log/log_line.h"
#include "log/log_paths.h"
#include "util/path_identity.h"

namespace {

constexpr DWORD kProfileBufferChars = 255; // 254 characters and the terminator
constexpr size_t kWideNameBufferChars = 522;
constexpr size_t kMaxPath = MAX_PATH;
constexpr char kLoggerSource[] = "TQLUMOLogger";
// What a time-stamped file name adds to the base: "_", 17 digits and ".log".
constexpr size_t kStampedSuffixChars = 22;

// The logger name in the C runtime's current locale; false when it does not
// convert or does not fit whole.
bool widenName(const std::string& name, std::wstring& wide) {
    wchar_t buffer[kWideNameBufferChars];
    size_t converted = 0;
    if (mbstowcs_s(&converted, buffer, kWideNameBufferChars, name.c_str(), _TRUNCATE) != 0)
        return false;
    wide = buffer;
    return true;
}

// A path for a report, in the C runtime's current locale; one that does not
// convert is shown as such.
std::string narrowPath(const std::wstring& path) {
    std::vector<char> buffer(path.size() * MB_LEN_MAX + 1, '\0');
    size_t converted = 0;
    if (wcstombs_s(&converted, buffer.data(), buffer.size(), path.c_str(), _TRUNCATE) != 0)
        return "(a path that does not convert)";
    return buffer.data();
}

} // namespace

bool TQLUMOLogger::start(const char* name) {
    if (name == nullptr || *name == '\0')
        return false;
    queue_.clear();
    for (tq::UniqueHandle* event :
         {&dataQueued_, &flushRequest_, &stopRequest_, &writerEnded_, &fileOpened_}) {
        event->reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!*event) {
            releaseStartResources();
            return false;
        }
    }
    dataQueuedSignalled_.store(false);
    noLogFile_.store(false);
    fileOpenAwaited_.store(false);
    fileBusy_.store(false);
    bool prepared = false;
    try {
        if (readConfig()) {
            name_ = name;
            prepared = openLogFile();
        }
    } catch (const std::bad_alloc&) {
        prepared = false;
    }
    if (!prepared) {
        releaseStartResources();
        return false;
    }
    // A block for every record the queue may hold, and for those on their
    // way in and out of it.
    TQLUMOLogRecord::reservePool(static_cast<size_t>(settings_.queueMax) + 2 * kDrainBatch);
    try {
        endLineBuffer_.reserve(4 * tqlog::kPieceBufferSize); // more than the longest line
    } catch (const std::bad_alloc&) {
        releaseStartResources();
        return false;
    }

    // The writer holds the module that contains its code until it has left
    // that code (FreeLibraryAndExitThread), so unloading the library can never
    // pull the code from under a running writer. The reference is taken here,
    // not by the writer, because a writer created under the loader lock only
    // begins after the load returns, when the library could already be freed.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&TQLUMOLogger::writerProcedure), &module)) {
        releaseStartResources();
        return false;
    }
    writerModule_ = module;
    uintptr_t thread = _beginthreadex(nullptr, 0, &TQLUMOLogger::writerProcedure, this, 0, nullptr);
    if (thread == 0) {
        // Never the last reference: whoever runs this code holds the module.
        FreeLibrary(module);
        writerModule_ = nullptr;
        releaseStartResources();
        return false;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): _beginthreadex gives the handle as an integer
    writerThread_.reset(reinterpret_cast<HANDLE>(thread));
    admittedLevel_.store(settings_.logLevel, std::memory_order_relaxed);
    state_.store(kRunning, std::memory_order_release);
    return true;
}

void TQLUMOLogger::releaseStartResources() noexcept {
    logFile_.reset();
    folders_.reset();
    dataQueued_.reset();
    flushRequest_.reset();
    stopRequest_.reset();
    writerEnded_.reset();
    fileOpened_.reset();
    name_.clear();
}

bool TQLUMOLogger::stop() {
    state_.store(kStopping, std::memory_order_release);
    if (!SetEvent(stopRequest_.get()))
        return false;
    return awaitWriterEnd(seam_.stopWaitMilliseconds);
}

// The stop request stays posted after a wait that ran out, so a writer that
// was only slow ends later; whoever sees it ended then completes the stop.
// The stop-request event is the writer's to close: it is not touched here.
bool TQLUMOLogger::awaitWriterEnd(DWORD milliseconds) {
    if (!writerEnded_ || WaitForSingleObject(writerEnded_.get(), milliseconds) != WAIT_OBJECT_0)
        return false;
    if (!CloseHandle(writerEnded_.release()))
        return false;
    state_.store(kStopped, std::memory_order_release);
    return true;
}

bool TQLUMOLogger::readConfig() {
    wchar_t profile[kProfileBufferChars];
    DWORD length =
        GetEnvironmentVariableW(tq_layout::kProfileVariable, profile, kProfileBufferChars);
    if (length == 0 || length >= kProfileBufferChars)
        return false;
    // A relative value would put the configuration and the logs below
    // whatever the current folder is: refused like a missing one.
    if (!tq::is_absolute_folder(profile))
        return false;

    const std::wstring configPath =
        std::wstring(profile) + tqlog::kConfigFolder + L"\\" + tqlog::kConfigFileName;
    logRoot_ = profile;
    logFolder_ = logRoot_ + tqlog::kLogFolder;
    folders_ = std::make_unique<tq::PinnedFolders>(tq::pin_folders_below(logRoot_));

    settings_ = LoggerSettings();
    // Any user may be able to write a file in a folder that the install step
    // did not make: the settings are taken only from a plain file with a
    // trusted owner, read by path while it and its folders are held.
    const tq::CheckedFile config =
        folders_->open_file(configPath, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (config)
        settings_ = readLoggerSettings(configPath);
    else if (config.verdict != tq::PathVerdict::kQueryFailed || !tqlog::isMissing(GetLastError()))
        recordRefusedConfig(configPath, config);
    return true;
}

bool TQLUMOLogger::openLogFile() {
    std::wstring wideName;
    if (!widenName(name_, wideName))
        return false;
    std::wstring folder = logFolder_ + L"\\" + wideName;
    if (folder.size() >= kMaxPath)
        return false;
    // What would make the file's construction fail on the writer is refused
    // here, so the start fails as it did when the file was opened at start:
    // a base that names a file in another folder (or a stream), and a new
    // file's name that would reach the path limit.
    const std::wstring base = settings_.fileNameBase + tq_layout::kLogNameSeparator + wideName;
    if (base.find_first_of(L"\\/:") != std::wstring::npos ||
        folder.size() + 1 + base.size() + kStampedSuffixChars >= kMaxPath)
        return false;
    // Only the logger's own folder is made, in the log folder the install
    // step made; a link or a foreign owner on the way leaves logging off.
    const tq::PathVerdict verdict = tqlog::pinLogFolder(*folders_, folder);
    if (verdict != tq::PathVerdict::kPlain) {
        recordRefusedFolder(folder, verdict);
        return false;
    }
    logFileFolder_ = folder;
    logFileBase_ = base;
    return true;
}

void TQLUMOLogger::openLogFileOnWriter() {
    try {
        logFile_ = std::make_unique<TQLUMOLogFile>(logFileFolder_, logFileBase_, logRoot_);
        return;
    } catch (const std::exception& e) {
        // invalid_argument, runtime_error or bad_alloc: reports are dropped from now on.
        noLogFile_.store(true);
        std::string message = "Log file in " + narrowPath(logFileFolder_) + " cannot be opened (" +
                              e.what() + "): logging is off.";
        TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::openLogFile", __LINE__,
                                message.c_str());
    }
}

namespace {

// Why a folder or file was refused, for the error log: the object refused
// (the path itself, or a folder above it) and, for a foreign owner, who.
std::string refusalText(const std::wstring& path, tq::PathVerdict verdict,
                        const std::wstring& refused, const tq::OwnerSid& owner) {
    const DWORD error = GetLastError();
    std::string why;
    if (verdict == tq::PathVerdict::kQueryFailed)
        why = tqlog::isMissing(error) ? "missing: the install step makes it"
                                      : "error " + std::to_string(error);
    else
        why = tq::path_verdict_text(verdict);
    if (verdict != tq::PathVerdict::kUntrustedOwner)
        return why;
    why += " " + owner.text();
    return refused.empty() || refused == path ? why
                                              : "its folder " + narrowPath(refused) + " " + why;
}

} // namespace

// Nothing else could tell why logging is off, so the logger's own error log
// gets one record of each refusal per process.
void TQLUMOLogger::recordRefusedFolder(const std::wstring& folder, tq::PathVerdict verdict) {
    std::string message = "Log folder " + narrowPath(folder) + " refused (" +
                          refusalText(folder, verdict, folders_->refused, folders_->refused_owner) +
                          "): logging is off.";
    if (message == folderRefusal_)
        return;
    folderRefusal_ = message;
    TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::openLogFile", __LINE__, message.c_str());
}

void TQLUMOLogger::recordRefusedConfig(const std::wstring& path, const tq::CheckedFile& config) {
    // A folder on the way refused, or else the file itself.
    const bool folderRefused = !folders_->refused.empty();
    const std::string why =
        refusalText(path, config.verdict, folderRefused ? folders_->refused : path,
                    folderRefused ? folders_->refused_owner : config.owner);
    std::string message =
        "Logger configuration " + narrowPath(path) + " not used (" + why + "): the defaults hold.";
    if (message == configRefusal_)
        return;
    configRefusal_ = message;
    TQLUMOLogFile::errorLog(kLoggerSource, "TQLUMOLogger::readConfig", __LINE__, message.c_str());
}

int TQLUMOLogger::log(std::string_view file, std::string_view function, int line, uint64_t code,
                      int level, std::string_view message) noexcept {
    // A process that ends at once after its first report would otherwise end
    // while the writer is still opening the log file, when the end of the
    // process may not open it (see opening_) and the record would be lost.
    // Once per start, and bounded: a report made under the loader lock, where
    // the writer cannot begin, goes on after the bound.
    if (!fileOpenAwaited_.load(std::memory_order_acquire)) {
        WaitForSingleObject(fileOpened_.get(), kFirstReportWaitMilliseconds);
        fileOpenAwaited_.store(true, std::memory_order_release);
    }
    if (noLogFile_.load(std::memory_order_relaxed))
        return 0;
    TQLUMOLogRecord::Fields fields{{}, name_, file, function, line, level, code, message};
    tqlog::currentLocalTime(fields.time);
    TQLUMOLogRecordPtr record = TQLUMOLogRecord::create(fields);
    if (!record)
        return 0;
    switch (queue_.push(std::move(record), static_cast<size_t>(settings_.queueMax))) {
    case TQLUMOLogQueue::PushResult::Queued:
        break;
    case TQLUMOLogQueue::PushResult::Full:
        discarded_.fetch_add(1);
        break;
    case TQLUMOLogQueue::PushResult::NoMemory:
        return 0;
    }
    return signalDataQueued();
}

int TQLUMOLogger::signalDataQueued() noexcept {
    // The push (or the count) must be visible before the flag is read: the
    // writer clears the flag after each cycle and then reads the queue's
    // totals, so either the writer sees this record or this thread sees the
    // cleared flag and signals.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (dataQueuedSignalled_.load(std::memory_order_relaxed))
        return 1;
    if (dataQueuedSignalled_.exchange(true))
        return 1;
    if (SetEvent(dataQueued_.get()))
        return 1;
    dataQueuedSignalled_.store(false); // let the next report try again
    return 0;
}

int TQLUMOLogger::requestFlush() noexcept {
    return SetEvent(flushRequest_.get());
}
