#include "atomic_file.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "code_page.h"
#include "util/win_handles.h"

namespace tqzepctl {
namespace {

// A reader that has the file open without delete sharing makes the
// replacement fail for as long as it holds it; such reads are short, so it
// is tried a few times.
constexpr int kAttempts = 10;
constexpr DWORD kRetryMs = 50;

// Attributes an operator may set on the file and that a replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_OFFLINE;

std::string failed(const std::string& what, DWORD code) {
    return what + " failed (error " + std::to_string(code) + ")";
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

// Gives the new contents the old file's DACL and attributes before the
// replacement. Windows' ReplaceFileW keeps both of the replaced file by
// itself; Wine's keeps neither (measured), so without this the outcome
// would differ between the two. What cannot be copied is left to
// ReplaceFileW.
void carry_over(const std::wstring& from, const std::wstring& to) {
    DWORD needed = 0;
    GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    if (needed != 0 && GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                        needed, &needed)) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        SECURITY_INFORMATION information = DACL_SECURITY_INFORMATION;
        if (GetSecurityDescriptorControl(descriptor.data(), &control, &revision) &&
            (control & SE_DACL_PROTECTED) != 0)
            information |= PROTECTED_DACL_SECURITY_INFORMATION;
        SetFileSecurityW(to.c_str(), information, descriptor.data());
    }
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0)
        SetFileAttributesW(to.c_str(), attributes & kKeptAttributes);
}

bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

enum class Step { kDone, kRetry, kFailed };

// One attempt to put the temporary file in place. A file that appears or
// goes meanwhile switches between the two ways.
Step put_in_place(TemporaryFile& file, const std::wstring& target, std::string& error) {
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        carry_over(target, file.path());
        if (ReplaceFileW(target.c_str(), file.path().c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            file.moved();
            return Step::kDone;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return Step::kRetry; // gone meanwhile: moved into place next time
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old file is gone and the new one still has its temporary
            // name: it is moved into place, as a new file would be.
            if (MoveFileExW(file.path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
                file.moved();
                return Step::kDone;
            }
        }
        error = failed("replacing the file", code);
        return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                       code == ERROR_UNABLE_TO_REMOVE_REPLACED
                   ? Step::kRetry
                   : Step::kFailed;
    }
    // A new file: never over one made meanwhile, which the next attempt replaces.
    if (MoveFileExW(file.path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        file.moved();
        return Step::kDone;
    }
    const DWORD code = GetLastError();
    error = failed("moving the new file into place", code);
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ||
                   code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
               ? Step::kRetry
               : Step::kFailed;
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
        const DWORD code = GetLastError();
        const std::string shown = code_page_from_wide(folder.substr(0, folder.size() - 1));
        error = is_folder(folder) ? failed("creating a temporary file in " + shown, code)
                                  : "the folder " + shown + " does not exist (error " +
                                        std::to_string(code) + ")";
        return false;
    }
    TemporaryFile file(temporary);
    if (!write_all(file.path(), bytes, error))
        return false;
    for (int attempt = 1;; ++attempt) {
        const Step step = put_in_place(file, full, error);
        if (step == Step::kDone)
            return true;
        if (step == Step::kFailed || attempt == kAttempts)
            return false;
        Sleep(kRetryMs);
    }
}

} // namespace tqzepctl
