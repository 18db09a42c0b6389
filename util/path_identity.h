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

namespace tq {

enum class PathVerdict {
    kPlain,          // the object the path names, no link on the way
    kOtherPath,      // the handle's final path is not the path (a link inside the chain)
    kReparsePoint,   // the object itself is a junction or a symbolic link
    kExtraHardLinks, // a file with more than one name
    kNotBelowBase,   // the path does not start with the base folder
    kQueryFailed,    // the system could not say: GetLastError() tells why
};

// GetFinalPathNameByHandleW with flags, whatever its length.
bool final_path_name(HANDLE handle, DWORD flags, std::wstring& name);

// A short text for reports ("reached through a link", ...).
const char* path_verdict_text(PathVerdict verdict);

// Whether handle (opened with FILE_FLAG_OPEN_REPARSE_POINT, and for a folder
// FILE_FLAG_BACKUP_SEMANTICS) is the plain object that path names, judged
// from base down. A file must have exactly one link. The last-error value is
// kept unless the verdict is kQueryFailed.
PathVerdict check_plain_object(HANDLE handle, const std::wstring& base, const std::wstring& path);

// CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT, kept only when the opened
// object is the plain one that path names; otherwise the handle is closed,
// verdict says why and INVALID_HANDLE_VALUE comes back. A failed open gives
// kQueryFailed with the open's last error.
//
// OPEN_ALWAYS opens an existing file, or makes a new one with CREATE_NEW
// (never through a link at the name) and security, then opens it as an
// existing one: security must let this process have access. A new file that
// is not where path says is deleted again. The last error on success is
// ERROR_ALREADY_EXISTS for a file that was there, 0 for one made here.
// CREATE_ALWAYS and TRUNCATE_EXISTING empty a file before it can be checked:
// open with OPEN_ALWAYS and empty the checked handle instead.
HANDLE open_plain_object(const std::wstring& base, const std::wstring& path, DWORD access,
                         DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                         PathVerdict& verdict);

// Deletes the file at path only when it is a plain file with one link below
// base; deleted through the checked handle, so nothing swapped in between
// the check and the deletion is removed.
PathVerdict delete_plain_file(const std::wstring& base, const std::wstring& path);

// Creates each missing folder of path below base (which must exist), one at
// a time, each checked to be a plain folder at its own path before the next
// is made in it. Folders that exist are accepted when they are plain.
// security, if given, is used for the folders this call creates.
PathVerdict create_plain_folder_chain(const std::wstring& base, const std::wstring& path,
                                      SECURITY_ATTRIBUTES* security = nullptr);

// A drive-letter path with a backslash ("C:\...") or a UNC path ("\\host\...").
// Anything else would be taken relative to the current folder or drive.
bool is_absolute_folder(const wchar_t* path);

} // namespace tq
