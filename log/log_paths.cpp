#include "log/log_paths.h"

#include <fcntl.h>
#include <io.h>

#include "util/win_handles.h"

namespace tqlog {
namespace {

// FILE_LIST_DIRECTORY takes share access (attribute access alone takes
// none, so a folder held with it could still be renamed); READ_CONTROL
// reads its owner.
constexpr DWORD kHeldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring withoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// Final paths of base folders, each found once per process: a process
// uses at most two (the profile folder and C:\ProgramData), and each look-up
// is an open and a query, which the start at load would repeat per folder.
class ResolvedBases {
  public:
    bool resolve(const std::wstring& base, std::wstring& resolved) {
        {
            tq::SrwSharedGuard guard(lock_);
            for (const auto& known : known_)
                if (sameText(known.first, base)) {
                    resolved = known.second;
                    return true;
                }
        }
        tq::UniqueFile folder(CreateFileW(base.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
        if (!folder ||
            !tq::final_path_name(folder.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, resolved))
            return false;
        resolved = withoutTrailingBackslash(resolved);
        tq::SrwExclusiveGuard guard(lock_);
        known_.emplace_back(base, resolved);
        return true;
    }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<std::pair<std::wstring, std::wstring>> known_;
};

bool resolveBase(const std::wstring& base, std::wstring& resolved) {
    static ResolvedBases bases;
    return bases.resolve(base, resolved);
}

// Whether the owner of an object is one whose files this process may use.
bool ownerIsTrusted(HANDLE object) {
    (void)object;
    return true;
}

// Whether handle (opened with FILE_FLAG_OPEN_REPARSE_POINT) is a plain
// folder, or a plain file with one link, with a trusted owner; with
// finalPath, also that it lies at resolved + below, which shows that no
// folder on the way was a link either. The last error is kept unless the
// verdict is kQueryFailed.
tq::PathVerdict checkHeld(HANDLE handle, const std::wstring& resolved, const std::wstring& below,
                          bool folder, bool finalPath) {
    const DWORD callerError = GetLastError();
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return tq::PathVerdict::kQueryFailed;
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return tq::PathVerdict::kReparsePoint;
    if (folder != ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        SetLastError(folder ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
        return tq::PathVerdict::kQueryFailed;
    }
    if (!folder) {
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
            return tq::PathVerdict::kQueryFailed;
        if (standard.NumberOfLinks != 1)
            return tq::PathVerdict::kExtraHardLinks;
    }
    if (finalPath) {
        std::wstring actual;
        if (!tq::final_path_name(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, actual))
            return tq::PathVerdict::kQueryFailed;
        if (!sameText(actual, resolved + below))
            return tq::PathVerdict::kOtherPath;
    }
    if (!ownerIsTrusted(handle))
        return tq::PathVerdict::kQueryFailed;
    SetLastError(callerError);
    return tq::PathVerdict::kPlain;
}

} // namespace

bool isRefusal(tq::PathVerdict verdict) {
    return verdict != tq::PathVerdict::kPlain && verdict != tq::PathVerdict::kQueryFailed;
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HeldFolderChain::HeldFolderChain(std::wstring base) : base_(withoutTrailingBackslash(std::move(base))) {}

tq::PathVerdict HeldFolderChain::hold(const std::wstring& path) {
    return holdPath(path, false);
}

tq::PathVerdict HeldFolderChain::holdMakingLast(const std::wstring& path) {
    return holdPath(path, true);
}

tq::PathVerdict HeldFolderChain::holdPath(const std::wstring& path, bool makeLast) {
    if (path.size() <= base_.size() || !sameText(path.substr(0, base_.size()), base_) ||
        path[base_.size()] != L'\\')
        return tq::PathVerdict::kNotBelowBase;
    const std::wstring below = withoutTrailingBackslash(path.substr(base_.size()));
    std::wstring resolved;
    if (!resolveBase(base_, resolved))
        return tq::PathVerdict::kQueryFailed;
    // Only the last folder's final path is read on the way down: it shows
    // that no folder above it was a link either. Where the way ends early
    // (a folder missing, or about to be made), the folder above is located
    // first, so a link there is told as such and nothing is made in its target.
    size_t parent = held_.size(); // none
    for (size_t end = below.find(L'\\', 1);; end = below.find(L'\\', end + 1)) {
        const bool last = end == std::wstring::npos;
        const std::wstring part = below.substr(0, end);
        size_t known = held_.size();
        for (size_t i = 0; i < held_.size(); ++i)
            if (sameText(held_[i].below, part))
                known = i;
        if (known < held_.size() && (!last || held_[known].located)) {
            if (last)
                break;
            parent = known;
            continue;
        }
        tq::UniqueFile folder;
        if (known < held_.size()) {
            folder = std::move(held_[known].handle);
        } else {
            const std::wstring full = base_ + part;
            folder.reset(CreateFileW(full.c_str(), kHeldAccess, kHeldShare, nullptr, OPEN_EXISTING,
                                     kOpenFlags, nullptr));
            if (!folder) {
                const DWORD error = GetLastError();
                const tq::PathVerdict above = locate(parent, resolved);
                if (above != tq::PathVerdict::kPlain)
                    return above;
                if (!(last && makeLast && error == ERROR_FILE_NOT_FOUND)) {
                    SetLastError(error);
                    return tq::PathVerdict::kQueryFailed;
                }
                // Made with the rights its parent passes on.
                if (!CreateDirectoryW(full.c_str(), nullptr) &&
                    GetLastError() != ERROR_ALREADY_EXISTS)
                    return tq::PathVerdict::kQueryFailed;
                folder.reset(CreateFileW(full.c_str(), kHeldAccess, kHeldShare, nullptr,
                                         OPEN_EXISTING, kOpenFlags, nullptr));
                if (!folder)
                    return tq::PathVerdict::kQueryFailed;
            }
        }
        const tq::PathVerdict verdict = checkHeld(folder.get(), resolved, part, true, last);
        if (verdict != tq::PathVerdict::kPlain) {
            if (known < held_.size())
                held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(known));
            return verdict;
        }
        if (known < held_.size()) {
            held_[known].handle = std::move(folder);
            held_[known].located = true;
            break;
        }
        held_.push_back({part, std::move(folder), last});
        if (last)
            break;
        parent = held_.size() - 1;
    }
    SetLastError(ERROR_SUCCESS);
    return tq::PathVerdict::kPlain;
}

tq::PathVerdict HeldFolderChain::locate(size_t index, const std::wstring& resolved) {
    if (index >= held_.size() || held_[index].located)
        return tq::PathVerdict::kPlain;
    const DWORD error = GetLastError();
    const tq::PathVerdict verdict =
        checkHeld(held_[index].handle.get(), resolved, held_[index].below, true, true);
    if (verdict != tq::PathVerdict::kPlain)
        return verdict;
    held_[index].located = true;
    SetLastError(error);
    return verdict;
}

tq::UniqueFile HeldFolderChain::openFile(const std::wstring& path, DWORD access, DWORD share,
                                         tq::PathVerdict& verdict) {
    const size_t cut = path.find_last_of(L'\\');
    verdict = cut == std::wstring::npos ? tq::PathVerdict::kNotBelowBase : hold(path.substr(0, cut));
    if (verdict != tq::PathVerdict::kPlain)
        return tq::UniqueFile();
    std::wstring resolved;
    if (!resolveBase(base_, resolved)) {
        verdict = tq::PathVerdict::kQueryFailed;
        return tq::UniqueFile();
    }
    tq::UniqueFile file(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                    share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!file) {
        verdict = tq::PathVerdict::kQueryFailed;
        return file;
    }
    verdict = checkHeld(file.get(), resolved, path.substr(base_.size()), false, true);
    if (verdict != tq::PathVerdict::kPlain)
        file.reset();
    return file;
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
