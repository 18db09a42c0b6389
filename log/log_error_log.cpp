// The logger's own error log: one record per failed log line, appended to a
// file that is opened and closed again for each record, so that every
// process using the library can append to it. Past kErrorLogRotateBytes the
// file becomes the one earlier generation, "logger_error.1.log" (replacing
// the one before), and the record begins a new "logger_error.log": so the
// two together hold at most about twice that, and each record is whole in one
// of them. The folder is checked from C:\ProgramData down and the file must
// be a plain one with one link and pass the owner rule: any user may create
// folders there, and whatever process failed to log may run as SYSTEM.
#include <windows.h>

#include <cstring>
#include <memory>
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
// A rotation in another process holds the file without sharing it for a
// moment: the open is tried again meanwhile.
tq::UniqueFile openErrorLog(tq::PinnedFolders& folders, const std::wstring& base,
                            const std::wstring& path) {
    constexpr DWORD kAccess = FILE_APPEND_DATA | SYNCHRONIZE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    constexpr int kSharingRetries = 50;
    int retries = 0;
    for (DWORD disposition : {OPEN_EXISTING, CREATE_NEW, OPEN_EXISTING}) {
        const auto open = [&]() {
            return disposition == OPEN_EXISTING
                       ? folders.open_file(path, kAccess, kShare, kFlags)
                       : tq::open_trusted_object(base, path, kAccess | FILE_READ_ATTRIBUTES, kShare,
                                                 nullptr, CREATE_NEW, kFlags);
        };
        tq::CheckedFile file = open();
        while (!file && !isRefusal(file.verdict) && GetLastError() == ERROR_SHARING_VIOLATION &&
               retries++ < kSharingRetries) {
            Sleep(1);
            file = open();
        }
        if (file)
            return std::move(file.handle);
        if (isRefusal(file.verdict))
            return tq::UniqueFile();
        const DWORD expected = disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND;
        if (GetLastError() != expected)
            break;
    }
    return tq::UniqueFile();
}

bool reachedRotateSize(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) && size.QuadPart >= kErrorLogRotateBytes;
}

// Renames the full error log to the earlier generation through a handle to
// the very file that was checked, so nothing swapped in at its name is
// moved; the earlier generation's name is replaced as an entry of the
// folder, never followed. The handle asks for delete access, which no
// appending process shares: while one appends, the rotation waits for the
// next record. Another process may have rotated meanwhile: the size is
// looked at again on this handle.
void rotateErrorLog(const std::wstring& base, const std::wstring& folder) {
    tq::PathVerdict verdict = tq::PathVerdict::kPlain;
    tq::UniqueFile file(openCheckedFile(
        base, folder + L"\\" + kErrorLogFileName, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, verdict));
    if (!file || !reachedRotateSize(file.get()))
        return;
    const std::wstring earlier = folder + L"\\" + kErrorLogEarlierFileName;
    const size_t bytes = sizeof(FILE_RENAME_INFO) + earlier.size() * sizeof(wchar_t);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes]());
    if (!buffer)
        return;
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(earlier.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, earlier.c_str(), rename->FileNameLength);
    SetFileInformationByHandle(file.get(), FileRenameInfo, rename, static_cast<DWORD>(bytes));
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
    const std::wstring path = folder + L"\\" + kErrorLogFileName;
    tq::UniqueFile errorLog = openErrorLog(folders, base, path);
    if (errorLog && reachedRotateSize(errorLog.get())) {
        errorLog.reset();
        rotateErrorLog(base, folder);
        errorLog = openErrorLog(folders, base, path);
    }
    tq::UniqueStream stream = appendingTextStream(std::move(errorLog));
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
