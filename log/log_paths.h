// The logger's folders and files, reached only as their paths say.
//
// The logger runs in every process that loads the library, SYSTEM services
// and tasks among them, and any local user can prepare the product's folders
// before the first of them runs. Below the folder a check starts at (the
// all-users profile folder, C:\ProgramData for the error log) nothing is
// followed: a link or a second name there would have the logger create,
// append to or delete another file.
#pragma once

#include <windows.h>

#include <string>

#include "util/path_identity.h"

namespace tqlog {

// Whether a verdict says the object is not what its path names (a link, a
// second name), as against the system failing to say.
bool isRefusal(tq::PathVerdict verdict);

// Whether the last error says that a file or folder is not there.
bool isMissing(DWORD error);

// CreateFileW of the file at path, kept only when the file and its folder are
// the plain objects their paths name from base down (and the file has one
// link). Its folder is held open without delete sharing meanwhile, so it
// cannot be swapped for a link between its check and the file's creation.
// Empty when refused or failed; verdict says which (a failed open gives
// kQueryFailed with the open's last error).
tq::UniqueFile openCheckedFile(const std::wstring& base, const std::wstring& path, DWORD access,
                               DWORD share, DWORD disposition, DWORD flags,
                               tq::PathVerdict& verdict);

// Pins folder in folders, making it when it is the only one missing (the
// folders above it are the install step's), with the log folders' protected
// rights (util/folder_rights.h): never C:\ProgramData's inherited ones, by
// which any user could plant names in it. When those rights cannot be built
// nothing is made.
tq::PathVerdict pinLogFolder(tq::PinnedFolders& folders, const std::wstring& folder);

// A C runtime stream over an open file handle: appending, in text mode
// whatever the host's default mode (so "\n" is stored as CR LF). The handle is
// the stream's from then on; on failure it is closed and the owner comes back
// empty.
tq::UniqueStream appendingTextStream(tq::UniqueFile file);

} // namespace tqlog
