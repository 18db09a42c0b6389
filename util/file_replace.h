// Replacing a file so that a reader, or a crash or a full disk at any
// moment, sees the old contents or the new ones, never a part. Writers that
// run as SYSTEM or an administrator write into folders other accounts may
// reach, so everything after the folder is held goes through handles: a new
// temporary file made in the held folder, written, given the old file's DACL
// and attributes through its handle, then renamed over the old file relative
// to the held folder.
#pragma once

#include <windows.h>

#include <string>

#include "util/win_handles.h"

namespace tq {

// Where a replacement stopped. Whatever the step, the old file is as it was
// and no temporary file is left.
enum class ReplaceStep {
    kDone,
    kNoFileName,        // the path names no file
    kFolderMissing,     // the folder does not exist
    kFolderNotOpened,   // the folder cannot be opened (error)
    kNotAFolder,        // the folder's path names a file
    kFolderIsLink,      // the folder is a link, or cannot be told from one
    kFolderElsewhere,   // the folder's path leads through a link (to `reached`)
    kOldFileUnread,     // the old file's DACL or attributes cannot be read (error)
    kOldFileIsFolder,   // a folder has the file's name
    kTemporaryNotMade,  // no temporary file can be made in the folder (error)
    kNotWritten,        // writing the temporary file failed (error)
    kDaclNotCarried,    // the old file's DACL cannot be given to the new one (error)
    kAttributesNotKept, // the old file's attributes cannot be given to the new one (error)
    kNameTaken,         // ExistingFile::kKeep, and a file has the name already
    kNotRenamed,        // the rename over the old file failed (error)
};

struct ReplaceOutcome {
    ReplaceStep step = ReplaceStep::kDone;
    DWORD error = 0;      // the system's error, for the steps that say (error)
    std::wstring folder;  // the folder named (replace_file only)
    std::wstring reached; // kFolderElsewhere: the folder's final path
    explicit operator bool() const noexcept { return step == ReplaceStep::kDone; }
};

// What becomes of a file that has the name already.
enum class ExistingFile {
    kReplace, // replaced, keeping its DACL and attributes
    kKeep,    // kept as it is: the new file takes the name only when it is free
};

// Whether path names a folder now (a target that is refused before anything
// is read or written).
bool names_folder(const std::wstring& path);

// Opens the folder of `path` once, checks that it is the folder the path
// names (no link on the way), holds it so that it cannot be renamed or
// swapped until the end, and replaces the file in it (replace_file_in).
ReplaceOutcome replace_file(const std::wstring& path, const std::string& bytes);

// The folder of `path` opened once, checked as replace_file checks it and
// held as a pinned folder is, with the file's name in it: a caller that
// reads the old file before replacing it (replace_file_in) reaches both
// through this one folder handle. `outcome` says why when `folder` is empty;
// `outcome.folder` names the folder either way.
struct HeldFolder {
    UniqueFile folder;
    std::wstring name;
    ReplaceOutcome outcome;
};
HeldFolder hold_folder_of(const std::wstring& path);

// The existing file `name` in a held folder, opened to be read (and with
// READ_CONTROL and FILE_READ_ATTRIBUTES, so that replace_file_in can take it
// as `old`), kept only when it is a plain file at that name (no link, one
// name) with a trusted owner (owner_trust.h). Empty when there is no such
// file or it is refused: what it says is then not taken.
UniqueFile open_plain_file_in(HANDLE folder, const std::wstring& name);

// Writes `bytes` as the file `name` in `folder`, a folder handle held the
// way a pinned folder is (kPinnedFolderAccess, kPinnedFolderShare). The old
// file's DACL (protected or not, as it is) and attributes, when the old file
// passes the owner rule (util/owner_trust.h; otherwise the new file keeps the
// rights it inherits from the folder), are read through
// `old` when the caller holds the file open (READ_CONTROL and
// FILE_READ_ATTRIBUTES), otherwise through a handle opened here; `old` is
// closed just before the rename, since a file that is open anywhere cannot
// be replaced. A DACL or attributes that cannot be carried over fail the
// replacement: never a new file with other rights than the old one.
ReplaceOutcome replace_file_in(HANDLE folder, const std::wstring& name, const std::string& bytes,
                               ExistingFile existing = ExistingFile::kReplace,
                               UniqueFile old = UniqueFile());

// Test seams: Wine keeps no real DACL on a file (it maps one to Unix mode
// bits), so a DACL write does not fail there as it can on Windows; and a
// crash or a full disk between the write and the rename cannot be had on
// demand. Tests replace the DACL write (SetKernelObjectSecurity by default)
// and add a call made once the temporary file is complete, just before the
// rename, whose error (not 0) fails the replacement there as a failed rename
// would. Nothing else replaces them; nullptr restores the default. Each
// returns the one it replaces. Not for use while another thread replaces.
using DaclWrite = BOOL(WINAPI*)(HANDLE file, SECURITY_INFORMATION information,
                                PSECURITY_DESCRIPTOR descriptor);
DaclWrite set_replace_dacl_write(DaclWrite write);
using BeforeRename = DWORD (*)(HANDLE temporary);
BeforeRename set_replace_before_rename(BeforeRename hook);

} // namespace tq
