// Whether an open handle is the plain file or folder that a path names.
//
// Any local user may create folders and files under the all-users profile
// folder before the product first runs, and owns what it creates there. A
// link or an extra hard link inside the product's folders would turn a
// privileged writer or reader against another file. A link above the base
// folder (the profile folder on another volume) is the machine's business:
// the base is resolved first and only the part below it is compared.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "util/owner_trust.h"
#include "util/win_handles.h"

namespace tq {

enum class PathVerdict {
    kPlain,          // the object the path names, no link on the way
    kOtherPath,      // the handle's final path is not the path (a link inside the chain)
    kReparsePoint,   // the object itself is a junction or a symbolic link
    kExtraHardLinks, // a file with more than one name
    kNotBelowBase,   // the path does not start with the base folder
    kUntrustedOwner, // plain, but its owner or DACL fails the owner rule (owner_trust.h)
    kQueryFailed,    // the system could not say: GetLastError() tells why
};

// GetFinalPathNameByHandleW with flags, whatever its length.
bool final_path_name(HANDLE handle, DWORD flags, std::wstring& name);
// The handle's final path in the plain DOS form ("C:\\...", "\\\\host\\..."), without
// the verbatim prefix the system gives it.
bool plain_final_path(HANDLE handle, std::wstring& path);

// A short text for reports ("reached through a link", ...).
const char* path_verdict_text(PathVerdict verdict);

// Whether handle (opened with FILE_FLAG_OPEN_REPARSE_POINT, and for a folder
// FILE_FLAG_BACKUP_SEMANTICS) is the plain object that path names, judged
// from base down. A file must have exactly one link. The last-error value is
// kept unless the verdict is kQueryFailed.
PathVerdict check_plain_object(HANDLE handle, const std::wstring& base, const std::wstring& path);

// CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT, kept only when the opened
// object is the plain one that path names; otherwise the handle is closed,
// verdict says why and the owner comes back empty. A failed open gives
// kQueryFailed with the open's last error.
//
// OPEN_ALWAYS opens an existing file, or makes a new one with CREATE_NEW
// (never through a link at the name) and security, then opens it as an
// existing one: security must let this process have access. A new file that
// is not where path says is deleted again. The last error on success is
// ERROR_ALREADY_EXISTS for a file that was there, 0 for one made here.
// CREATE_ALWAYS and TRUNCATE_EXISTING empty a file before it can be checked:
// open with OPEN_ALWAYS and empty the checked handle instead.
UniqueFile open_plain_object(const std::wstring& base, const std::wstring& path, DWORD access,
                             DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                             DWORD flags, PathVerdict& verdict);

// Deletes the file at path only when it is a plain file with one link below
// base; deleted through the checked handle, so nothing swapped in between
// the check and the deletion is removed.
PathVerdict delete_plain_file(const std::wstring& base, const std::wstring& path);

// pin_folder_chain with create, the chain let go on return: each missing
// folder of path below base (which must exist) made one at a time, each
// checked to be a plain folder at its own path with a trusted owner before
// the next is made in it.
PathVerdict create_plain_folder_chain(const std::wstring& base, const std::wstring& path,
                                      SECURITY_ATTRIBUTES* security = nullptr);

// Access of a folder handle that pins its folder. FILE_READ_ATTRIBUTES
// alone takes no share access, so a folder held with only that can still be
// renamed away and replaced by a link between a check and a use;
// FILE_LIST_DIRECTORY takes share access, and without FILE_SHARE_DELETE no
// one can rename, move or remove the folder while the handle is held.
// READ_CONTROL reads its owner.
constexpr DWORD kPinnedFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr DWORD kPinnedFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A file or folder checked to be the plain object its path names, with a
// trusted owner and a DACL that lets no one else change it (owner_trust.h), held open: later steps
// take this, not the path.
struct CheckedFile {
    UniqueFile handle;                               // empty when refused
    PathVerdict verdict = PathVerdict::kQueryFailed; // kPlain when held
    OwnerSid owner;                                  // the owner checked, or the one refused
    bool created = false;                            // OPEN_ALWAYS made it here
    explicit operator bool() const noexcept { return static_cast<bool>(handle); }
};

// open_plain_object, then the owner: the object is kept only when its owner
// is trusted, otherwise closed untouched with kUntrustedOwner. READ_CONTROL
// is added to access. A file OPEN_ALWAYS makes is this process's own. On a
// failed open or query the last error tells why (verdict kQueryFailed).
CheckedFile open_trusted_object(const std::wstring& base, const std::wstring& path, DWORD access,
                                DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                                DWORD flags, TrustScope scope = TrustScope::kProduct);

// What pinning does with a folder that is missing.
enum class MissingFolders {
    kRefuse,   // the chain ends with the open's error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND)
    kMake,     // each missing one is made, inside the folder held above
    kMakeLast, // only the last folder of the path: the ones above are someone else's to make
};

// Folders below one base, each opened with kPinnedFolderAccess and
// kPinnedFolderShare, checked to be a plain folder at its own path with a
// trusted owner, and held: while the chain lives, no folder of it can be
// renamed or swapped, so a path inside a pinned folder names what it named
// when checked. Folders that several paths share are opened and checked once.
// On a refusal, verdict says why and refused names the folder and its owner.
class PinnedFolders {
  public:
    PathVerdict verdict = PathVerdict::kQueryFailed; // kPlain when the latest pin holds
    std::wstring refused;                            // the folder refused or not made
    OwnerSid refused_owner;                          // its owner, for kUntrustedOwner
    explicit operator bool() const noexcept { return verdict == PathVerdict::kPlain; }
    // The last folder of the latest pin (null when it failed).
    HANDLE last() const noexcept {
        return last_ < folders_.size() ? folders_[last_].handle.get() : nullptr;
    }

    // Pins every folder of path below the base, reusing those held already;
    // missing folders as missing says (made with security, if given).
    // Folders pinned before stay pinned whatever the outcome.
    PathVerdict pin(const std::wstring& path, MissingFolders missing,
                    SECURITY_ATTRIBUTES* security = nullptr);
    // The existing file at path, its folder pinned on the way, kept only when
    // it is a plain file with one link and a trusted owner (READ_CONTROL and
    // FILE_READ_ATTRIBUTES are added to access). On a failed open the last
    // error tells why (verdict kQueryFailed).
    CheckedFile open_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0);

  private:
    friend PinnedFolders pin_folders_below(const std::wstring&, TrustScope);
    struct Folder {
        std::wstring below; // "\a\b": the part below the base
        UniqueFile handle;
        bool located; // its final path was read and matched
    };
    PathVerdict located(Folder& folder);

    TrustScope scope_ = TrustScope::kProduct;
    std::wstring base_;     // folded
    std::wstring resolved_; // the base's final path, once read
    std::vector<Folder> folders_;
    size_t last_ = 0;
};

// Test seam: Wine keeps no DACL of a folder's own (it derives one from the
// Unix mode bits), so the rights a folder is made with cannot be read back
// there; tests replace the creation of a missing folder of a chain
// (CreateDirectoryW by default) to see the descriptor it is made with.
// Nothing else replaces it; nullptr restores the default. Returns the one it
// replaces. Not for use while another thread pins.
using FolderCreation = BOOL(WINAPI*)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
FolderCreation set_folder_creation(FolderCreation creation);

// A chain below base with nothing pinned yet; its folders and files are
// judged as scope says.
PinnedFolders pin_folders_below(const std::wstring& base, TrustScope scope = TrustScope::kProduct);
// A chain below base that pins path; with create, missing folders are made.
PinnedFolders pin_folder_chain(const std::wstring& base, const std::wstring& path, bool create,
                               SECURITY_ATTRIBUTES* security = nullptr,
                               TrustScope scope = TrustScope::kProduct);

// A drive-letter path with a backslash ("C:\...") or a UNC path ("\\host\...").
// Anything else would be taken relative to the current folder or drive.
bool is_absolute_folder(const wchar_t* path);

} // namespace tq
