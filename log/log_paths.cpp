#include "log/log_paths.h"

#include <fcntl.h>
#include <io.h>

#include "util/win_handles.h"

namespace tqlog {
namespace {

// What an existing folder gives: CreateDirectoryW says ERROR_ALREADY_EXISTS;
// ERROR_FILE_EXISTS is accepted as well, as the shell's call was taken to mean it.
bool existsAlready(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool isFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeFolder(const std::wstring& path) {
    return CreateDirectoryW(path.c_str(), nullptr) || existsAlready(GetLastError());
}

// The base folder and its missing parents, made as the path stands: what
// lies above the product's folders is the machine's business. A drive's
// root or a share is never made.
bool makeBaseFolder(std::wstring base) {
    while (base.size() > 3 && base.back() == L'\\')
        base.pop_back();
    if (isFolder(base) || makeFolder(base))
        return true;
    if (GetLastError() != ERROR_PATH_NOT_FOUND)
        return false;
    const size_t cut = base.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut <= 2)
        return false;
    return makeBaseFolder(base.substr(0, cut)) && makeFolder(base);
}

} // namespace

bool isRefusal(tq::PathVerdict verdict) {
    return verdict != tq::PathVerdict::kPlain && verdict != tq::PathVerdict::kQueryFailed;
}

tq::PathVerdict makeLogFolder(const std::wstring& base, const std::wstring& folder) {
    if (!makeBaseFolder(base))
        return tq::PathVerdict::kQueryFailed;
    return tq::create_plain_folder_chain(base, folder);
}

HANDLE openCheckedFile(const std::wstring& base, const std::wstring& path, DWORD access,
                       DWORD share, DWORD disposition, DWORD flags, tq::PathVerdict& verdict) {
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) {
        verdict = tq::PathVerdict::kNotBelowBase;
        return INVALID_HANDLE_VALUE;
    }
    // Held pinned (no rename) while the file is opened in it.
    tq::UniqueFile folder(tq::open_plain_object(base, path.substr(0, cut), tq::kPinnedFolderAccess,
                                                tq::kPinnedFolderShare, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, verdict));
    if (!folder)
        return INVALID_HANDLE_VALUE;
    // The check reads the file's link count, which needs FILE_READ_ATTRIBUTES;
    // attribute access takes no part in sharing, so other openers see no change.
    HANDLE file = tq::open_plain_object(base, path, access | FILE_READ_ATTRIBUTES, share, nullptr,
                                        disposition, flags, verdict);
    const DWORD error = GetLastError(); // what the caller looks at, kept past the folder's close
    folder.reset();
    SetLastError(error);
    return file;
}

FILE* appendingTextStream(HANDLE file) {
    tq::UniqueFile owned(file);
    if (!owned)
        return nullptr;
    // _O_TEXT given outright: without it the descriptor takes the process's
    // default mode, which a host may have set to binary.
    tq::UniqueCrtFile descriptor(
        _open_osfhandle(reinterpret_cast<intptr_t>(owned.get()), _O_WRONLY | _O_APPEND | _O_TEXT));
    if (!descriptor)
        return nullptr;
    owned.release(); // closed with the descriptor from now on
    FILE* stream = _wfdopen(descriptor.get(), L"at");
    if (stream)
        descriptor.release(); // closed with the stream
    return stream;
}

} // namespace tqlog
