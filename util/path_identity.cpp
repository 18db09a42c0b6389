#include "util/path_identity.h"

#include <cwctype>
#include <vector>

#include "util/win_handles.h"

namespace tq {

bool final_path_name(HANDLE handle, DWORD flags, std::wstring& name) {
    name.assign(MAX_PATH, L'\0');
    for (;;) {
        DWORD chars =
            GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), flags);
        if (chars == 0)
            return false;
        if (chars < name.size()) {
            name.resize(chars);
            return true;
        }
        name.resize(chars + 1); // the size it needs, with its terminator
    }
}

namespace {

constexpr wchar_t kVerbatimPrefix[] = L"\\\\?\\";
constexpr wchar_t kVerbatimUncPrefix[] = L"\\\\?\\UNC\\";

// Runs of backslashes folded to one (the system does the same when it opens
// a path) and trailing ones dropped; a UNC path keeps its leading pair.
std::wstring folded(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    size_t start = path.compare(0, 2, L"\\\\") == 0 ? 2 : 0;
    out.append(path, 0, start);
    for (size_t i = start; i < path.size(); ++i) {
        if (path[i] == L'\\' && !out.empty() && out.back() == L'\\')
            continue;
        out.push_back(path[i]);
    }
    while (out.size() > start && out.back() == L'\\')
        out.pop_back();
    return out;
}

bool same_text(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The handle's final path in the plain DOS form ("C:\\...", "\\\\host\\...").
bool final_path(HANDLE handle, std::wstring& path) {
    std::wstring buffer;
    if (!final_path_name(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, buffer))
        return false;
    if (buffer.compare(0, wcslen(kVerbatimUncPrefix), kVerbatimUncPrefix) == 0)
        path = L"\\\\" + buffer.substr(wcslen(kVerbatimUncPrefix));
    else if (buffer.compare(0, wcslen(kVerbatimPrefix), kVerbatimPrefix) == 0)
        path = buffer.substr(wcslen(kVerbatimPrefix));
    else
        path = buffer;
    path = folded(path);
    return true;
}

// The path below base ("\a\b"), or false when path does not start with it.
bool part_below(const std::wstring& base, const std::wstring& path, std::wstring& below) {
    if (path.size() < base.size() || !same_text(path.substr(0, base.size()), base))
        return false;
    below = path.substr(base.size());
    return below.empty() || below[0] == L'\\';
}

// base resolved through whatever links lead to it.
bool resolved_base(const std::wstring& base, std::wstring& resolved) {
    UniqueFile folder(CreateFileW(base.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return folder && final_path(folder.get(), resolved);
}

} // namespace

const char* path_verdict_text(PathVerdict verdict) {
    switch (verdict) {
    case PathVerdict::kPlain:
        return "plain";
    case PathVerdict::kOtherPath:
        return "reached through a link";
    case PathVerdict::kReparsePoint:
        return "is a link";
    case PathVerdict::kExtraHardLinks:
        return "has more than one hard link";
    case PathVerdict::kNotBelowBase:
        return "lies outside its base folder";
    case PathVerdict::kUntrustedOwner:
        return "has an untrusted owner";
    case PathVerdict::kQueryFailed:
        break;
    }
    return "could not be checked";
}

namespace {

// The check of check_plain_object with base already resolved and the path's
// part below it.
PathVerdict check_plain_below(HANDLE handle, const std::wstring& resolved,
                              const std::wstring& below) {
    const DWORD callerError = GetLastError();
    std::wstring actual;
    // The attributes and the count of names alone: GetFileInformationByHandle
    // also asks the volume for its serial number, which under Wine costs a
    // millisecond a call, and the logger's start at load makes many.
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!final_path(handle, actual) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return PathVerdict::kQueryFailed;
    SetLastError(callerError);
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathVerdict::kReparsePoint;
    if (!same_text(actual, resolved + below))
        return PathVerdict::kOtherPath;
    if (!standard.Directory && standard.NumberOfLinks != 1)
        return PathVerdict::kExtraHardLinks;
    return PathVerdict::kPlain;
}

// The owner rule on a plain object: kPlain, kUntrustedOwner (an owner that
// cannot be read counts as untrusted) or kQueryFailed.
PathVerdict check_trusted(HANDLE handle, OwnerSid& owner) {
    switch (check_owner(handle, SE_FILE_OBJECT, owner)) {
    case OwnerVerdict::kTrusted:
        return PathVerdict::kPlain;
    case OwnerVerdict::kQueryFailed:
        return PathVerdict::kQueryFailed;
    case OwnerVerdict::kUntrusted:
    case OwnerVerdict::kUnreadable:
        break;
    }
    return PathVerdict::kUntrustedOwner;
}

} // namespace

PathVerdict check_plain_object(HANDLE handle, const std::wstring& base, const std::wstring& path) {
    std::wstring below;
    const std::wstring foldedBase = folded(base);
    if (!part_below(foldedBase, folded(path), below))
        return PathVerdict::kNotBelowBase;
    const DWORD callerError = GetLastError();
    std::wstring resolved;
    if (!resolved_base(foldedBase, resolved))
        return PathVerdict::kQueryFailed;
    SetLastError(callerError);
    return check_plain_below(handle, resolved, below);
}

namespace {

// CreateFileW, kept only when the opened object is the plain one path names.
HANDLE open_checked(const std::wstring& base, const std::wstring& path, DWORD access, DWORD share,
                    SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                    PathVerdict& verdict) {
    UniqueFile object(CreateFileW(path.c_str(), access, share, security, disposition,
                                  flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!object) {
        verdict = PathVerdict::kQueryFailed;
        return INVALID_HANDLE_VALUE;
    }
    DWORD openError = GetLastError(); // ERROR_ALREADY_EXISTS tells OPEN_ALWAYS's callers
    verdict = check_plain_object(object.get(), base, path);
    if (verdict != PathVerdict::kPlain)
        return INVALID_HANDLE_VALUE; // closing keeps the verdict's last error
    SetLastError(openError);
    return object.release();
}

// A new file at path, made with CREATE_NEW: that never follows a link at the
// name itself (under Wine OPEN_ALWAYS creates a dangling Unix link's target),
// and tells for sure that this call made the file. A new file that is not
// the plain one path names (a folder on the way swapped for a link after it
// was checked) is deleted again through its own handle, so nothing is left
// in the link's target.
PathVerdict create_new_plain(const std::wstring& base, const std::wstring& path, DWORD share,
                             SECURITY_ATTRIBUTES* security, DWORD flags) {
    PathVerdict verdict = PathVerdict::kPlain;
    UniqueFile created(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, share, security,
                                   CREATE_NEW, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!created)
        return PathVerdict::kQueryFailed;
    verdict = check_plain_object(created.get(), base, path);
    if (verdict != PathVerdict::kPlain) {
        const DWORD error = GetLastError();
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(created.get(), FileDispositionInfo, &disposition,
                                   sizeof disposition);
        SetLastError(error);
    }
    return verdict;
}

// OPEN_ALWAYS as an existing file opened, or else a new one made and then
// opened as an existing one. The name is opened three times at most, so a
// name that exists but cannot be opened (a link that leads nowhere) ends as a
// link, and one that others keep making and removing ends too.
HANDLE open_always_plain(const std::wstring& base, const std::wstring& path, DWORD access,
                         DWORD share, SECURITY_ATTRIBUTES* security, DWORD flags,
                         PathVerdict& verdict) {
    constexpr int kOpens = 3;
    bool madeHere = false;
    for (int opens = 1;; ++opens) {
        UniqueFile file(
            open_checked(base, path, access, share, nullptr, OPEN_EXISTING, flags, verdict));
        if (file) {
            SetLastError(madeHere ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
            return file.release();
        }
        if (verdict != PathVerdict::kQueryFailed || GetLastError() != ERROR_FILE_NOT_FOUND)
            return INVALID_HANDLE_VALUE;
        if (opens == kOpens)
            break;
        verdict = create_new_plain(base, path, share, security, flags);
        if (verdict == PathVerdict::kPlain)
            madeHere = true;
        else if (verdict != PathVerdict::kQueryFailed || GetLastError() != ERROR_FILE_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    verdict = PathVerdict::kReparsePoint;
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE open_plain_object(const std::wstring& base, const std::wstring& path, DWORD access,
                         DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                         PathVerdict& verdict) {
    if (disposition == OPEN_ALWAYS)
        return open_always_plain(base, path, access, share, security, flags, verdict);
    return open_checked(base, path, access, share, security, disposition, flags, verdict);
}

PathVerdict delete_plain_file(const std::wstring& base, const std::wstring& path) {
    PathVerdict verdict = PathVerdict::kPlain;
    UniqueFile file(open_plain_object(base, path, DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, verdict));
    if (!file)
        return verdict;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return PathVerdict::kQueryFailed;
    return PathVerdict::kPlain;
}

CheckedFile open_trusted_object(const std::wstring& base, const std::wstring& path, DWORD access,
                                DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                                DWORD flags) {
    CheckedFile checked;
    checked.handle.reset(open_plain_object(base, path, access | READ_CONTROL, share, security,
                                           disposition, flags, checked.verdict));
    if (!checked)
        return checked;
    const DWORD openError = GetLastError();
    checked.created = disposition == OPEN_ALWAYS && openError == ERROR_SUCCESS;
    checked.verdict = check_trusted(checked.handle.get(), checked.owner);
    if (checked.verdict != PathVerdict::kPlain) {
        const DWORD error = GetLastError();
        checked.handle.reset(); // untouched: only opened and read
        SetLastError(error);
        return checked;
    }
    SetLastError(openError);
    return checked;
}

PinnedFolders pin_folder_chain(const std::wstring& base, const std::wstring& path, bool create,
                               SECURITY_ATTRIBUTES* security) {
    PinnedFolders chain;
    std::wstring below, resolved;
    const std::wstring foldedBase = folded(base);
    if (!part_below(foldedBase, folded(path), below)) {
        chain.verdict = PathVerdict::kNotBelowBase;
        chain.refused = path;
        return chain;
    }
    if (!resolved_base(foldedBase, resolved)) {
        chain.refused = foldedBase;
        return chain;
    }
    std::wstring current = foldedBase;
    size_t at = 0;
    while (at < below.size()) {
        size_t next = below.find(L'\\', at + 1);
        if (next == std::wstring::npos)
            next = below.size();
        current += below.substr(at, next - at);
        at = next;
        chain.refused = current;
        auto open = [&current]() {
            return UniqueFile(CreateFileW(
                current.c_str(), kPinnedFolderAccess, kPinnedFolderShare, nullptr, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        };
        UniqueFile folder = open();
        if (!folder && create && GetLastError() == ERROR_FILE_NOT_FOUND) {
            // Made inside the folder held above; one that another process
            // makes at the same moment is checked like any other.
            if (!CreateDirectoryW(current.c_str(), security) &&
                GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
                return chain;
            folder = open();
        }
        if (!folder)
            return chain; // kQueryFailed with the open's error
        chain.verdict =
            check_plain_below(folder.get(), resolved, current.substr(foldedBase.size()));
        if (chain.verdict == PathVerdict::kPlain)
            chain.verdict = check_trusted(folder.get(), chain.refused_owner);
        if (chain.verdict != PathVerdict::kPlain)
            return chain;
        chain.verdict = PathVerdict::kQueryFailed;
        chain.folders_.push_back(std::move(folder));
    }
    chain.verdict = PathVerdict::kPlain;
    chain.refused.clear();
    chain.refused_owner = OwnerSid();
    SetLastError(ERROR_SUCCESS);
    return chain;
}

PathVerdict create_plain_folder_chain(const std::wstring& base, const std::wstring& path,
                                      SECURITY_ATTRIBUTES* security) {
    // The chain is let go when this returns: the last error stays the chain's.
    return pin_folder_chain(base, path, true, security).verdict;
}

bool is_absolute_folder(const wchar_t* path) {
    if (path == nullptr)
        return false;
    bool driveLetter = iswalpha(path[0]) && path[0] < 0x80 && path[1] == L':' && path[2] == L'\\';
    bool unc = path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\0' && path[2] != L'\\';
    return driveLetter || unc;
}

} // namespace tq
