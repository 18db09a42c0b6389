// The logger's own error log: one record per failed log line, appended to a
// file that is opened and closed again for each record, so that every
// process using the library can append to it.
#include <windows.h>

#include <share.h>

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

// Shared for reading and writing, so that several processes can append to
// the one error log; text mode given outright ("t"), whatever the host's
// default mode, so each record ends in CR LF.
FILE* openErrorLogStream(const std::wstring& path) {
    return _wfsopen(path.c_str(), L"atS", _SH_DENYNO);
}

} // namespace

void writeErrorRecord(const std::wstring& base, const std::wstring& folder, const char* file,
                      const char* function, int line, const char* message) {
    if (tqlog::makeLogFolder(base, folder) != tq::PathVerdict::kPlain)
        return;
    tq::UniqueStream stream(openErrorLogStream(folder + L"\\" + kErrorLogFileName));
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
    } catch (const std::bad_alloc&) {
        // No memory even for the path: the record is dropped, as when the file cannot be opened.
    }
}
