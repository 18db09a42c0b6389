#include "util/path_identity.h"

#include <atomic>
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

} // namespace

bool plain_final_path(HANDLE handle, std::wstring& path) {
    std::wstring buffer;
    if (!final_path_name(handle, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, buffer))
        return false;
    if (buffer.compare(0, wcslen(kVerbatimUncPrefix), kVerbatimUncPrefix) == 0)
        path = L"\\\\" + buffer.substr(wcslen(kVerbatimUncPrefix));
    else if (buffer.compare(0, wcslen(kVerbatimPrefix), kVerbatimPrefix) == 0)
        path = buffer.substr(wcslen(kVerbatimPrefix));
    else
        path = buffer;
    return true;
}

namespace {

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

// The handle's final path, plain and with runs of backslashes folded.
bool final_path(HANDLE handle, std::wstring& path) {
    if (!plain_final_path(handle, path))
        return false;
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

// base resolved through whatever links lead to it, once per process: a
// process checks below one or two bases (the profile folder, C:\ProgramData),
// and each look-up is an open and a query, which the logger's start at load
// would otherwise repeat for every folder and file it checks. What lies
// above a base is the machine's business and does not change under it.
bool resolved_base(const std::wstring& base, std::wstring& resolved) {
    static SRWLOCK lock = SRWLOCK_INIT;
    static std::vector<std::pair<std::wstring, std::wstring>>* known = nullptr; // never freed
    {
        SrwSharedGuard guard(lock);
        if (known)
            for (const auto& entry : *known)
                if (same_text(entry.first, base)) {
                    resolved = entry.second;
                    return true;
                }
    }
    UniqueFile folder(CreateFileW(base.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder || !final_path(folder.get(), resolved))
        return false;
    SrwExclusiveGuard guard(lock);
    if (!known)
        known = new std::vector<std::pair<std::wstring, std::wstring>>();
    known->emplace_back(base, resolved);
    return true;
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
PathVerdict check_trusted(HANDLE handle, OwnerSid& owner, TrustScope scope) {
    switch (check_owner(handle, SE_FILE_OBJECT, owner, scope)) {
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

// The owner rule on an object checked to be plain: a handle whose owner is
// not trusted is let go untouched (only opened and read), the last error kept.
void keep_only_trusted(CheckedFile& checked, TrustScope scope) {
    if (checked.verdict == PathVerdict::kPlain)
        checked.verdict = check_trusted(checked.handle.get(), checked.owner, scope);
    if (checked.verdict != PathVerdict::kPlain)
        checked.handle.reset();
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
UniqueFile open_checked(const std::wstring& base, const std::wstring& path, DWORD access,
                        DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                        PathVerdict& verdict) {
    UniqueFile object(CreateFileW(path.c_str(), access, share, security, disposition,
                                  flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!object) {
        verdict = PathVerdict::kQueryFailed;
        return object;
    }
    DWORD openError = GetLastError(); // ERROR_ALREADY_EXISTS tells OPEN_ALWAYS's callers
    verdict = check_plain_object(object.get(), base, path);
    if (verdict != PathVerdict::kPlain)
        return UniqueFile(); // closing keeps the verdict's last error
    SetLastError(openError);
    return object;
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
UniqueFile open_always_plain(const std::wstring& base, const std::wstring& path, DWORD access,
                             DWORD share, SECURITY_ATTRIBUTES* security, DWORD flags,
                             PathVerdict& verdict) {
    constexpr int kOpens = 3;
    bool madeHere = false;
    for (int opens = 1;; ++opens) {
        UniqueFile file =
            open_checked(base, path, access, share, nullptr, OPEN_EXISTING, flags, verdict);
        if (file) {
            SetLastError(madeHere ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
            return file;
        }
        if (verdict != PathVerdict::kQueryFailed || GetLastError() != ERROR_FILE_NOT_FOUND)
            return UniqueFile();
        if (opens == kOpens)
            break;
        verdict = create_new_plain(base, path, share, security, flags);
        if (verdict == PathVerdict::kPlain)
            madeHere = true;
        else if (verdict != PathVerdict::kQueryFailed || GetLastError() != ERROR_FILE_EXISTS)
            return UniqueFile();
    }
    verdict = PathVerdict::kReparsePoint;
    return UniqueFile();
}

} // namespace

UniqueFile open_plain_object(const std::wstring& base, const std::wstring& path, DWORD access,
                             DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                             DWORD flags, PathVerdict& verdict) {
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
                                DWORD flags, TrustScope scope) {
    CheckedFile checked;
    checked.handle = open_plain_object(base, path, access | READ_CONTROL, share, security,
                                       disposition, flags, checked.verdict);
    if (!checked)
        return checked;
    const DWORD openError = GetLastError();
    checked.created = disposition == OPEN_ALWAYS && openError == ERROR_SUCCESS;
    keep_only_trusted(checked, scope);
    if (!checked)
        return checked;
    SetLastError(openError);
    return checked;
}

namespace {

std::atomic<FolderCreation> g_folder_creation{&CreateDirectoryW};

UniqueFile open_pinned(const std::wstring& path) {
    return UniqueFile(
        CreateFileW(path.c_str(), kPinnedFolderAccess, kPinnedFolderShare, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

} // namespace

FolderCreation set_folder_creation(FolderCreation creation) {
    return g_folder_creation.exchange(creation != nullptr ? creation : &CreateDirectoryW);
}

PinnedFolders pin_folders_below(const std::wstring& base, TrustScope scope) {
    PinnedFolders chain;
    chain.scope_ = scope;
    chain.base_ = folded(base);
    chain.verdict = PathVerdict::kPlain;
    return chain;
}

// A folder's attributes and final path, read where the way ends: the last
// folder's final path shows that no folder above it was a link (or a
// junction) either, and that each name on the way was a folder.
PathVerdict PinnedFolders::located(Folder& folder) {
    if (folder.located)
        return PathVerdict::kPlain;
    const DWORD error = GetLastError();
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(folder.handle.get(), FileBasicInfo, &basic, sizeof basic))
        return PathVerdict::kQueryFailed;
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathVerdict::kReparsePoint;
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_DIRECTORY);
        return PathVerdict::kQueryFailed;
    }
    std::wstring actual;
    if (!final_path(folder.handle.get(), actual))
        return PathVerdict::kQueryFailed;
    if (!same_text(actual, resolved_ + folder.below))
        return PathVerdict::kOtherPath;
    folder.located = true;
    SetLastError(error);
    return PathVerdict::kPlain;
}

// Each folder is opened once and its owner checked at once; its attributes
// and final path are read only where the way ends (the last folder, or the
// folder above one that is missing or about to be made in it).
PathVerdict PinnedFolders::pin(const std::wstring& path, MissingFolders missing,
                               SECURITY_ATTRIBUTES* security) {
    refused = path;
    refused_owner = OwnerSid();
    verdict = PathVerdict::kQueryFailed;
    last_ = folders_.size();
    std::wstring below;
    if (!part_below(base_, folded(path), below) || below.empty()) {
        verdict = PathVerdict::kNotBelowBase;
        return verdict;
    }
    if (resolved_.empty() && !resolved_base(base_, resolved_)) {
        resolved_.clear();
        refused = base_;
        return verdict;
    }
    size_t parent = folders_.size();
    for (size_t end = below.find(L'\\', 1);; end = below.find(L'\\', end + 1)) {
        const bool last = end == std::wstring::npos;
        const std::wstring part = below.substr(0, end);
        refused = base_ + part;
        size_t held = folders_.size();
        for (size_t i = 0; i < folders_.size(); ++i)
            if (same_text(folders_[i].below, part))
                held = i;
        if (held == folders_.size()) {
            UniqueFile folder = open_pinned(refused);
            if (!folder) {
                const DWORD error = GetLastError();
                // A link above tells more than the missing folder, and nothing is made in its
                // target.
                if (parent < folders_.size()) {
                    verdict = located(folders_[parent]);
                    if (verdict != PathVerdict::kPlain)
                        return verdict;
                }
                verdict = PathVerdict::kQueryFailed;
                const bool make = missing == MissingFolders::kMake ||
                                  (missing == MissingFolders::kMakeLast && last);
                if (!make || error != ERROR_FILE_NOT_FOUND) {
                    SetLastError(error);
                    return verdict;
                }
                // Made inside the folder held above; one that another process
                // makes at the same moment is checked like any other.
                if (!g_folder_creation.load()(refused.c_str(), security) &&
                    GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
                    return verdict;
                folder = open_pinned(refused);
                if (!folder)
                    return verdict;
            }
            verdict = check_trusted(folder.get(), refused_owner, scope_);
            if (verdict != PathVerdict::kPlain)
                return verdict;
            folders_.push_back({part, std::move(folder), false});
            held = folders_.size() - 1;
        }
        if (last) {
            verdict = located(folders_[held]);
            if (verdict != PathVerdict::kPlain) {
                folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(held));
                return verdict;
            }
            last_ = held;
            break;
        }
        parent = held;
    }
    verdict = PathVerdict::kPlain;
    refused.clear();
    refused_owner = OwnerSid();
    SetLastError(ERROR_SUCCESS);
    return verdict;
}

CheckedFile PinnedFolders::open_file(const std::wstring& path, DWORD access, DWORD share,
                                     DWORD flags) {
    CheckedFile checked;
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) {
        checked.verdict = PathVerdict::kNotBelowBase;
        return checked;
    }
    checked.verdict = pin(path.substr(0, cut), MissingFolders::kRefuse);
    if (checked.verdict != PathVerdict::kPlain)
        return checked;
    checked.handle.reset(CreateFileW(path.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     share, nullptr, OPEN_EXISTING,
                                     flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!checked) {
        checked.verdict = PathVerdict::kQueryFailed;
        return checked;
    }
    std::wstring below;
    part_below(base_, folded(path), below);
    checked.verdict = check_plain_below(checked.handle.get(), resolved_, below);
    keep_only_trusted(checked, scope_);
    return checked;
}

PinnedFolders pin_folder_chain(const std::wstring& base, const std::wstring& path, bool create,
                               SECURITY_ATTRIBUTES* security, TrustScope scope) {
    PinnedFolders chain = pin_folders_below(base, scope);
    chain.pin(path, create ? MissingFolders::kMake : MissingFolders::kRefuse, security);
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
