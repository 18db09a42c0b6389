// The backing file's path: the all-users profile folder, the data folder and
// the file's name. Attach and creation both build it here, and open the file
// here, checked to be the plain file that the path names.
#pragma once

#include <windows.h>

#include <string>

#include "shm/record_layout.h"
#include "util/path_identity.h"

using AreaPath = wchar_t[shm_layout::kPathChars];

// A path built on the profile folder. Inside the product's folders nothing
// may be a link; what leads to the profile folder itself is the machine's
// business, so the check starts at base.
struct AreaLocation {
    AreaPath path = {};    // the data folder (ending in a backslash), then the file
    size_t base_chars = 0; // the profile folder at the start of path
    std::wstring base() const { return std::wstring(path, base_chars); }
};

// The profile folder followed by the data folder. A profile variable that is
// unset or empty fails with ERROR_ENVVAR_NOT_FOUND and one that is not an
// absolute folder ("C:\..." or "\\host\...") with ERROR_BAD_PATHNAME: either
// would make the path relative to the current folder or drive. Failures are
// reported under fn, an unusable variable with variable_failed.
bool area_data_folder(const char* fn, const char* variable_failed, AreaLocation& where);

// Appends the backing file's name to the data folder in where.
bool append_backing_file_name(const char* fn, AreaLocation& where);

// The backing file at where.path opened with CreateFileW's arguments (never
// shared for deletion, so it keeps its name while open), and kept only when
// it is the plain file the path names (no link on the way below the profile
// folder, no reparse point, one hard link) and its owner is trusted. A file
// refused gives kShmErrNotPlainFile or kShmErrUntrustedOwner; a failed open
// or check the system's error. Both are reported under fn.
tq::CheckedFile open_checked_backing_file(const char* fn, const AreaLocation& where, DWORD access,
                                          DWORD share, SECURITY_ATTRIBUTES* security,
                                          DWORD disposition, DWORD flags);

// Reports why file (as open_trusted_object left it) was not opened, as
// open_checked_backing_file does.
void report_backing_file_failure(const char* fn, const AreaLocation& where,
                                 const tq::CheckedFile& file);

// The same shared for reading and writing, the handle alone (empty on
// failure).
tq::UniqueFile open_plain_backing_file(const char* fn, const AreaLocation& where, DWORD access,
                                       SECURITY_ATTRIBUTES* security, DWORD disposition,
                                       DWORD flags);

// What a refused folder or file of the area is called in its report.
struct RefusalTexts {
    const char* not_plain; // "The backing file is not a plain file"
    const char* untrusted; // "The backing file has an untrusted owner"
};
extern const RefusalTexts kBackingFileRefusal;

// Reports a folder or file of the area refused under fn: "<not_plain>
// (<verdict>). path=<path>" with kShmErrNotPlainFile, or for an untrusted
// owner "<untrusted>. path=<path> owner=<SID>" with kShmErrUntrustedOwner,
// which is left as the last error.
void report_refused(const char* fn, int line, const RefusalTexts& texts, const wchar_t* path,
                    tq::PathVerdict verdict, const tq::OwnerSid& owner);

// The same as a warning, for a file whose refusal stops nothing.
void warn_refused(const char* fn, int line, const RefusalTexts& texts, const wchar_t* path,
                  tq::PathVerdict verdict, const tq::OwnerSid& owner);
