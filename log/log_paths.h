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
#include <vector>

#include "util/path_identity.h"
#include "util/win_handles.h"

namespace tqlog {

// Whether a verdict says the object is not what its path names (a link, a
// second name), as against the system failing to say.
bool isRefusal(tq::PathVerdict verdict);

// The folders below a base folder that the logger uses, each opened once,
// checked and held while this lives: a plain folder (no link on the way)
// with a trusted owner, held with FILE_LIST_DIRECTORY, which takes share
// access, and without delete sharing, so that none can be renamed or
// swapped for a link while paths below it are used. Folders that several
// paths share (the product's trunk) are opened once. The base itself is
// the machine's business: it is resolved through its links once per
// process and never made.
class HeldFolderChain {
  public:
    explicit HeldFolderChain(std::wstring base);
    HeldFolderChain(const HeldFolderChain&) = delete;
    HeldFolderChain& operator=(const HeldFolderChain&) = delete;

    // Holds every folder of path below the base. kPlain when all are held;
    // kQueryFailed with the last error when one cannot be opened
    // (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it is missing).
    tq::PathVerdict hold(const std::wstring& path);
    // hold, making the last folder of path when it alone is missing: only
    // the folder a program owns is ever made, never the product's folders
    // above it, which the install step makes.
    tq::PathVerdict holdMakingLast(const std::wstring& path);
    // The file at path, its folders held on the way, when it is a plain file
    // with one link and a trusted owner; empty otherwise, verdict says why
    // (kQueryFailed with the open's last error when it cannot be opened).
    tq::UniqueFile openFile(const std::wstring& path, DWORD access, DWORD share,
                            tq::PathVerdict& verdict);
    const std::wstring& base() const { return base_; }

  private:
    tq::PathVerdict holdPath(const std::wstring& path, bool makeLast);
    // Reads the final path of a held folder not yet located.
    tq::PathVerdict locate(size_t index, const std::wstring& resolved);

    struct Held {
        std::wstring below;   // "\Tessaly\IA": the part below the base
        tq::UniqueFile handle;
        bool located = false; // its final path was checked
    };
    std::wstring base_;
    std::vector<Held> held_;
};

// Whether the last error says that a file or folder is not there.
bool isMissing(DWORD error);

// CreateFileW of the file at path, kept only when the file and its folder are
// the plain objects their paths name from base down (and the file has one
// link). Its folder is held open without delete sharing meanwhile, so it
// cannot be swapped for a link between its check and the file's creation.
// INVALID_HANDLE_VALUE when refused or failed; verdict says which (a failed
// open gives kQueryFailed with the open's last error).
HANDLE openCheckedFile(const std::wstring& base, const std::wstring& path, DWORD access,
                       DWORD share, DWORD disposition, DWORD flags, tq::PathVerdict& verdict);

// A C runtime stream over an open file handle: appending, in text mode
// whatever the host's default mode (so "\n" is stored as CR LF). The handle is
// the stream's from then on; on failure it is closed and null comes back.
FILE* appendingTextStream(HANDLE file);

} // namespace tqlog
