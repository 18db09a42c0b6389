#include "atomic_file.h"

#include <windows.h>

#include <cstdio>

#include "util/win_handles.h"

namespace tqzepctl {
namespace {

// A reader that has the file open without delete sharing makes the move fail
// for as long as it holds it; such reads are short, so the move is tried a
// few times.
constexpr int kMoveAttempts = 10;
constexpr DWORD kMoveRetryMs = 50;

std::string failed(const char* what, DWORD code) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (error %lu)", what, code);
    return text;
}

// Deletes the temporary file unless it was moved into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty())
            DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::wstring& path() const { return path_; }
    void moved() { path_.clear(); }

  private:
    std::wstring path_;
};

bool write_all(const std::wstring& path, const std::string& bytes, std::string& error) {
    tq::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = failed("opening the temporary file", GetLastError());
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        error = failed("writing the temporary file", GetLastError());
        return false;
    }
    if (!FlushFileBuffers(file.get())) {
        error = failed("flushing the temporary file", GetLastError());
        return false;
    }
    return true;
}

} // namespace

bool replace_file(const std::wstring& path, const std::string& bytes, std::string& error) {
    wchar_t full[MAX_PATH];
    wchar_t* name = nullptr;
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, &name);
    if (length == 0 || length >= MAX_PATH || name == nullptr) {
        error = failed("finding the folder", length == 0 ? GetLastError() : ERROR_BAD_PATHNAME);
        return false;
    }
    const std::wstring folder(full, static_cast<size_t>(name - full));
    // "tqzNNNN.tmp": a textfile collector reads *.prom files only.
    wchar_t temporary[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), L"tqz", 0, temporary) == 0) {
        error = failed("creating a temporary file", GetLastError());
        return false;
    }
    TemporaryFile file(temporary);
    if (!write_all(file.path(), bytes, error))
        return false;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(file.path().c_str(), full,
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            file.moved();
            return true;
        }
        const DWORD code = GetLastError();
        if (attempt == kMoveAttempts ||
            (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
            error = failed("replacing the file", code);
            return false;
        }
        Sleep(kMoveRetryMs);
    }
}

} // namespace tqzepctl
