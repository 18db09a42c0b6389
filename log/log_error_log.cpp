// The logger's own error log: one record per failed log line, appended to a
// file that is opened and closed again for each record, so that every
// process using the library can append to it. The folder is checked from
// C:\ProgramData down and the file must be a plain one with one link and
// pass the owner rule: any user may create folders there, and whatever
// process failed to log may run as SYSTEM.
#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include "log/log_file.h"
#include "log/log_line.h"
#include "log/log_paths.h"

namespace tqlog {
namespace {

const char* lastComponent(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// Opened for appending only: with FILE_APPEND_DATA and no FILE_WRITE_DATA
// the system writes at the end whatever the file position, so no earlier
// record can be overwritten or cut. Shared for reading and writing, so that
// several processes can append to it. An existing file is opened as it is
// and only a missing one is created, with CREATE_NEW, so that a link planted
// at the name, even one to a file that does not exist yet, never has its
// target created; a file created by another process meanwhile is opened.
// The file is taken under the rule of the log files: a plain file with one
// link whose owner is trusted and whose DACL lets no one else change it. Any
// user may add files to the folder; one that made the file first would read
// and edit every process's records, so then error logging is off and
// nothing is written there.
HANDLE openErrorLog(tq::PinnedFolders& folders, const std::wstring& base,
                    const std::wstring& path) {
    constexpr DWORD kAccess = FILE_APPEND_DATA | SYNCHRONIZE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    for (DWORD disposition : {OPEN_EXISTING, CREATE_NEW, OPEN_EXISTING}) {
        tq::CheckedFile file =
            disposition == OPEN_EXISTING
                ? folders.open_file(path, kAccess, kShare, kFlags)
                : tq::open_trusted_object(base, path, kAccess | FILE_READ_ATTRIBUTES, kShare,
                                          nullptr, CREATE_NEW, kFlags);
        if (file)
            return file.handle.release();
        if (isRefusal(file.verdict))
            return INVALID_HANDLE_VALUE;
        const DWORD expected = disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND;
        if (GetLastError() != expected)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

void writeErrorRecord(const std::wstring& base, const std::wstring& folder, const char* file,
                      const char* function, int line, const char* message) {
    // At most the error log's own folder is made, in the product's folder
    // that the install step made.
    tq::PinnedFolders folders = tq::pin_folders_below(base);
    if (pinLogFolder(folders, folder) != tq::PathVerdict::kPlain)
        return;
    // Text mode given outright, whatever the host's default mode, so each
    // record ends in CR LF.
    tq::UniqueStream stream(
        appendingTextStream(openErrorLog(folders, base, folder + L"\\" + kErrorLogFileName)));
    if (!stream)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string record;
    try {
        record = formatErrorLogRecord(now, lastComponent(file ? file : ""),
                                      function ? function : "", line, message ? message : "");
    } catch (const std::bad_alloc&) {
        record.clear();
    }
    const char* text = record.empty() ? "errorLog() failed." : record.c_str();
    fputs(text, stream.get());
    fflush(stream.get());
}

} // namespace tqlog

void TQLUMOLogFile::errorLog(const char* file, const char* function, int line,
                             const char* message) {
    try {
        tqlog::writeErrorRecord(tqlog::kErrorLogBase, tqlog::kErrorLogFolder, file, function, line,
                                message);
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): dropping is the handling
        // No memory even for the path: the record is dropped, as when the file cannot be opened.
    }
}
