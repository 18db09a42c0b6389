#include "log/log_file.h"

#include <share.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

constexpr size_t kMaxPath = MAX_PATH; // a full path must be shorter than this
constexpr wchar_t kLogExtension[] = L"log";

} // namespace

namespace tqlog {

FILE* openLogStream(const std::wstring& path) {
    return _wfsopen(path.c_str(), L"aS", _SH_DENYNO);
}

} // namespace tqlog

TQLUMOLogFile::TQLUMOLogFile(std::wstring folder, std::wstring base)
    : folder_(std::move(folder)), base_(std::move(base)) {
    if (folder_.empty())
        throw std::invalid_argument("Invalid argument.");

    std::vector<std::wstring> files;
    if (!getSortedLogFiles(files))
        throw std::invalid_argument("getSortedLogFiles() failed.");

    if (files.empty()) {
        std::wstring path;
        if (!createNewLogFileName(path))
            throw std::invalid_argument("createNewLogFileName() failed.");
        currentPath_ = std::move(path);
        size_ = 0;
        stream_.reset(tqlog::openLogStream(currentPath_));
        if (!stream_)
            throw std::runtime_error("Can't open the file.");
        return;
    }

    // Continue the newest file, counting from its length on disk. Opening it
    // without sharing fails while anyone else has it open.
    currentPath_ = files.front();
    {
        tq::UniqueFile probe(CreateFileW(currentPath_.c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe)
            throw std::runtime_error("FindFirstFile() failed.");
        LARGE_INTEGER length;
        if (!GetFileSizeEx(probe.get(), &length))
            throw std::runtime_error("Can't get the file size.");
        size_ = length.QuadPart;
    }
    stream_.reset(tqlog::openLogStream(currentPath_));
    if (!stream_) {
        if (GetLastError() == ERROR_ACCESS_DENIED)
            throw std::runtime_error("File access denied.");
        throw std::runtime_error("Can't open the file.");
    }
}

TQLUMOLogFile::~TQLUMOLogFile() = default; // fclose flushes

int TQLUMOLogFile::getSortedLogFiles(std::vector<std::wstring>& list) const {
    list.clear();
    std::wstring pattern = folder_ + L"\\" + base_ + L"_*." + kLogExtension;
    WIN32_FIND_DATAW entry;
    HANDLE first = FindFirstFileW(pattern.c_str(), &entry);
    if (first == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    tq::UniqueFind search(first);
    try {
        do {
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN))
                continue;
            list.push_back(folder_ + L"\\" + entry.cFileName);
        } while (FindNextFileW(search.get(), &entry));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!FindClose(search.release()))
        return 0;
    // By name alone, code unit by code unit: the newest time stamp first.
    std::sort(list.begin(), list.end(), std::greater<std::wstring>());
    return 1;
}

int TQLUMOLogFile::createNewLogFileName(std::wstring& path) const {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t suffix[kMaxPath];
    swprintf(suffix, kMaxPath, L"_%04d%02d%02d%02d%02d%02d%03d.%ls", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, kLogExtension);
    path = folder_ + L"\\" + base_ + suffix;
    return path.size() < kMaxPath ? 1 : 0;
}

int TQLUMOLogFile::rotateLogFile(int generations) {
    std::vector<std::wstring> files;
    if (!getSortedLogFiles(files))
        return 0;
    // Oldest first, until generations - 1 remain. A file that cannot be
    // deleted (the current one is open without delete sharing) stays and
    // counts again at the next rotation.
    while (!files.empty() && files.size() >= static_cast<size_t>(std::max(generations, 0))) {
        DeleteFileW(files.back().c_str());
        files.pop_back();
    }
    std::wstring path;
    if (!createNewLogFileName(path))
        return 0;
    tq::UniqueStream next(tqlog::openLogStream(path));
    if (!next)
        return 0;
    stream_ = std::move(next); // flushes and closes the previous file
    size_ = 0;
    currentPath_ = std::move(path);
    return 1;
}

int64_t TQLUMOLogFile::writeLine(std::string_view line) {
    fwrite(line.data(), 1, line.size(), stream_.get());
    // A line ending in "\n" takes one byte more on disk: the stream writes CR LF.
    int64_t added = static_cast<int64_t>(line.size()) + 1;
    size_ += added;
    return added;
}

void TQLUMOLogFile::flushLogFile() {
    fflush(stream_.get());
}
