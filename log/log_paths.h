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

// Makes folder and each missing folder above it, down from base, with
// CreateDirectoryW one folder at a time (a shell call could load further
// DLLs, and this runs at DLL load under the loader lock). Folders that exist
// already are accepted when they are plain; a base that is missing is made
// first, as it is the machine's business. kPlain when folder is ready.
tq::PathVerdict makeLogFolder(const std::wstring& base, const std::wstring& folder);

} // namespace tqlog
