#include "log/log_file.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

#include "layout/product_layout.h"
#include "log/log_paths.h"

namespace {

constexpr size_t kMaxPath = MAX_PATH; // a full path must be shorter than this
using tq_layout::kLogExtension;
using tq_layout::kLogNameSeparator;
// How many names a new file tries. When the clock's name is taken (by
// another process's file begun in the same millisecond, or by one planted
// there: any user may add files to the log folders, and may make the names of
// the coming seconds in advance), the next try takes a later time stamp, each
// twice as far ahead as the one before: a run of taken names of any length is
// passed within this many tries (the last steps 2^30 ms, about twelve days,
// ahead), and the name found lies at most twice the run's length past its start.
constexpr int kNewNameTries = 32;

// Why the newest file could not be opened, when that says another process
// writes there: it holds the file, or its rotation has just deleted it, or
// it is another account's (in the log folders the install step makes, only
// its creator may change a file: a user's tool cannot append to the
// stack's file and begins one of its own).
bool isAnotherWritersFile(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_ACCESS_DENIED;
}

bool startsWith(const std::wstring& text, const std::wstring& start) {
    return text.size() >= start.size() &&
           CompareStringOrdinal(text.c_str(), static_cast<int>(start.size()), start.c_str(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

bool endsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - end.size(),
                                static_cast<int>(end.size()), end.c_str(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

namespace tqlog {

SYSTEMTIME millisecondsLater(const SYSTEMTIME& time, ULONGLONG milliseconds) {
    // As a count of 100-nanosecond units, the calendar's own arithmetic; no
    // time zone is involved, the local time stays a local time.
    FILETIME count;
    if (milliseconds == 0 || !SystemTimeToFileTime(&time, &count))
        return time;
    ULARGE_INTEGER units;
    units.LowPart = count.dwLowDateTime;
    units.HighPart = count.dwHighDateTime;
    units.QuadPart += milliseconds * 10000;
    count.dwLowDateTime = units.LowPart;
    count.dwHighDateTime = units.HighPart;
    SYSTEMTIME later;
    return FileTimeToSystemTime(&count, &later) ? later : time;
}

LogFileOutput openLogFileOutput(const std::wstring& root, const std::wstring& path,
                                DWORD disposition, tq::PathVerdict& verdict) {
    tq::UniqueFile file =
        openCheckedFile(root, path, GENERIC_WRITE, FILE_SHARE_READ, disposition,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, verdict);
    if (!file)
        return LogFileOutput();
    return LogFileOutput(std::move(file));
}

} // namespace tqlog

TQLUMOLogFile::TQLUMOLogFile(const std::wstring& folder, std::wstring base)
    : TQLUMOLogFile(folder, std::move(base), folder) {}

TQLUMOLogFile::TQLUMOLogFile(std::wstring folder, std::wstring base, std::wstring root)
    : folder_(std::move(folder)), base_(std::move(base)), root_(std::move(root)) {
    if (folder_.empty())
        throw std::invalid_argument("Invalid argument.");
    // Only the newest of the logger's files is a candidate: the names are
    // sorted first and checked from the greatest down until one is the
    // logger's, so a folder full of planted names costs one check each of
    // those above it, not one of every file.
    std::vector<std::wstring> names;
    if (!listNames(names))
        throw std::invalid_argument("getSortedLogFiles() failed.");
    std::sort(names.begin(), names.end(), std::greater<std::wstring>());
    for (const std::wstring& name : names) {
        if (!isPlainFile(name))
            continue;
        if (continueFile(name))
            return;
        break;
    }

    // No file yet, or the newest belongs to another writer: this one begins its own.
    size_ = 0;
    switch (beginNewFile(currentPath_, output_)) {
    case NewFile::Open:
        return;
    case NewFile::NameTooLong:
        throw std::invalid_argument("createNewLogFileName() failed.");
    case NewFile::OpenFailed:
        throw std::runtime_error("Can't open the file.");
    }
}

// Opening the file without sharing fails while anyone else has it open; the
// stream then shares it for reading only. So of several processes that start
// at once, the first to open it for writing keeps it, and each of the others
// meets a sharing violation at one of the two opens. The newest file can also
// be gone by the time it is opened: another process's rotations deleted it
// after it was listed. A file that is not a plain file of the folder (a link
// or a second name, swapped in after the listing) is never continued: a file
// of its own is begun instead.
bool TQLUMOLogFile::continueFile(const std::wstring& path) {
    int64_t length = 0;
    tq::PathVerdict verdict = tq::PathVerdict::kPlain;
    {
        tq::UniqueFile probe = tqlog::openCheckedFile(root_, path, GENERIC_READ, 0, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, verdict);
        if (!probe) {
            if (tqlog::isRefusal(verdict) || isAnotherWritersFile(GetLastError()))
                return false;
            throw std::runtime_error("FindFirstFile() failed.");
        }
        LARGE_INTEGER size;
        if (!GetFileSizeEx(probe.get(), &size))
            throw std::runtime_error("Can't get the file size.");
        length = size.QuadPart;
    }
    // An empty file holds nothing to continue and shows nothing of a logger
    // that began it: it may be a name another process made in advance for
    // the coming time stamps (any user may add files to the log folders). It
    // is left as it is and a file of its own is begun.
    if (length == 0)
        return false;
    tqlog::LogFileOutput output = tqlog::openLogFileOutput(root_, path, OPEN_EXISTING, verdict);
    if (!output) {
        const DWORD error = GetLastError();
        if (tqlog::isRefusal(verdict) || isAnotherWritersFile(error))
            return false;
        throw std::runtime_error("Can't open the file.");
    }
    currentPath_ = path;
    size_ = length;
    output_ = std::move(output);
    return true;
}

// The file is created only when no file has its name: two names made in the
// same millisecond (by another process, or by two rotations of this one)
// would otherwise be one file appended to by two streams, and a name someone
// else made is never opened, written or deleted. A later time stamp is taken
// instead (kNewNameTries).
TQLUMOLogFile::NewFile TQLUMOLogFile::beginNewFile(std::wstring& path,
                                                   tqlog::LogFileOutput& output) const {
    SYSTEMTIME now;
    GetLocalTime(&now);
    ULONGLONG ahead = 0; // milliseconds past the clock
    ULONGLONG step = 1;
    for (int tries = 0; tries < kNewNameTries; ++tries, ahead += step, step *= 2) {
        if (!stampedName(tqlog::millisecondsLater(now, ahead), path))
            return NewFile::NameTooLong;
        tq::PathVerdict verdict = tq::PathVerdict::kPlain;
        output = tqlog::openLogFileOutput(root_, path, CREATE_NEW, verdict);
        if (output)
            return NewFile::Open;
        // A name taken by a file, a folder, or a file that is being deleted.
        const DWORD error = GetLastError();
        if (tqlog::isRefusal(verdict) ||
            (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
             error != ERROR_ACCESS_DENIED))
            return NewFile::OpenFailed;
    }
    return NewFile::OpenFailed;
}

TQLUMOLogFile::~TQLUMOLogFile() = default; // the output writes out its buffer

bool TQLUMOLogFile::listNames(std::vector<std::wstring>& paths) const {
    paths.clear();
    std::wstring pattern = folder_ + L"\\" + base_ + kLogNameSeparator + L"*." + kLogExtension;
    WIN32_FIND_DATAW entry;
    HANDLE first = FindFirstFileW(pattern.c_str(), &entry);
    if (first == INVALID_HANDLE_VALUE) {
        // Wine says ERROR_NO_MORE_FILES when the only match is a symbolic
        // link to nothing: no file either, not a folder that cannot be listed.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
    tq::UniqueFind search(first);
    const std::wstring start = base_ + kLogNameSeparator, end = std::wstring(L".") + kLogExtension;
    try {
        do {
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN))
                continue;
            // The search also matches short names: "base_x.logs" can be found as BASE_X~1.LOG.
            const std::wstring name = entry.cFileName;
            if (!startsWith(name, start) || !endsWith(name, end))
                continue;
            paths.push_back(folder_ + L"\\" + name);
        } while (FindNextFileW(search.get(), &entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return FindClose(search.release()) != FALSE;
}

int TQLUMOLogFile::getSortedLogFiles(std::vector<std::wstring>& list) const {
    std::vector<std::wstring> names;
    if (!listNames(names))
        return 0;
    list.clear();
    try {
        for (std::wstring& path : names)
            if (isPlainFile(path))
                list.push_back(std::move(path));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // By name alone, code unit by code unit: the newest time stamp first.
    std::sort(list.begin(), list.end(), std::greater<std::wstring>());
    return 1;
}

bool TQLUMOLogFile::isPlainFile(const std::wstring& path) const {
    // Attribute access only, shared with everyone: opened beside any writer.
    // A file that another account owns is none of the logger's: it is
    // neither continued nor counted nor deleted.
    const tq::CheckedFile file = tq::open_trusted_object(
        root_, path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0);
    if (file)
        return true;
    if (tqlog::isRefusal(file.verdict))
        return false;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

int TQLUMOLogFile::createNewLogFileName(std::wstring& path) const {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return stampedName(now, path) ? 1 : 0;
}

bool TQLUMOLogFile::stampedName(const SYSTEMTIME& t, std::wstring& path) const {
    wchar_t suffix[kMaxPath];
    swprintf(suffix, kMaxPath,
             TQ_LAYOUT_WIDE(TQ_LAYOUT_LOG_NAME_SEPARATOR "%04d%02d%02d%02d%02d%02d%03d.%ls"),
             t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
             kLogExtension);
    path = folder_ + L"\\" + base_ + suffix;
    return path.size() < kMaxPath;
}

int TQLUMOLogFile::rotateLogFile(int generations) {
    std::vector<std::wstring> files;
    if (!getSortedLogFiles(files))
        return 0;
    // Oldest first, until generations - 1 remain. A file that cannot be
    // deleted (the current one is open without delete sharing) stays and
    // counts again at the next rotation. Each is deleted through a handle
    // that was checked to be the plain file its name says, so nothing
    // swapped in after the listing is removed.
    while (!files.empty() && files.size() >= static_cast<size_t>(std::max(generations, 0))) {
        tq::delete_plain_file(root_, files.back());
        files.pop_back();
    }
    std::wstring path;
    tqlog::LogFileOutput next;
    if (beginNewFile(path, next) != NewFile::Open)
        return 0;
    next.continueMarks(output_.committedMark());
    output_ = std::move(next); // writes out and closes the previous file
    size_ = 0;
    currentPath_ = std::move(path);
    return 1;
}

int64_t TQLUMOLogFile::writeLine(std::string_view line, uint64_t mark) {
    output_.append(line, mark);
    // A line ending in "\n" takes one byte more on disk: it is stored as CR LF.
    int64_t added = static_cast<int64_t>(line.size()) + 1;
    size_ += added;
    return added;
}

void TQLUMOLogFile::flushLogFile() {
    output_.flush();
}
