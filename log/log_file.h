// The log file being written: naming, the order of a logger's files, which
// file is continued at start, rotation and the byte count; and the logger's
// own error log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/product_layout.h"
#include "log/log_file_output.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

class TQLUMOLogFile {
  public:
    // Opens the newest file of folder\base_*.log, or a new one. Throws
    // std::invalid_argument or std::runtime_error; the texts name the step.
    // Files are opened, continued and deleted only when they are plain files
    // of folder with one link, judged from root down (links above root are
    // the machine's business); without root, from folder itself.
    TQLUMOLogFile(const std::wstring& folder, std::wstring base);
    TQLUMOLogFile(std::wstring folder, std::wstring base, std::wstring root);
    ~TQLUMOLogFile(); // flushes and closes the stream

    // Every visible plain file whose own name matches the pattern, greatest
    // full path first; 1 on success (the list may be empty), 0 when the
    // folder cannot be listed. A link, a second name of another file, or a
    // name that matches only in its short form is none of the logger's files:
    // it is neither continued nor counted nor deleted.
    int getSortedLogFiles(std::vector<std::wstring>& list) const;
    // folder\base_YYYYMMDDhhmmssmmm.log from the local time; 1 when the path
    // is shorter than the path limit, else 0 (the path is given back in both cases).
    int createNewLogFileName(std::wstring& path) const;
    // Keeps generations - 1 older files and begins a new one; 1 when the new
    // file is open and current, 0 when the current file stays.
    int rotateLogFile(int generations);
    // Appends the text unchanged; returns what was added to the byte count.
    // mark: the caller's number for the line, see takeOver.
    int64_t writeLine(std::string_view line, uint64_t mark = 0);
    void flushLogFile();
    // For a thread that takes the file over from a writer the system ended:
    // writes out the buffered lines once; the mark of the last of them.
    uint64_t takeOver() { return output_.takeOver(); }
    int64_t getFileSize() const { return size_; }
    const std::wstring& currentPath() const { return currentPath_; }

    // Appends one record to "logger_error.log" in the logger's fixed folder.
    // Never fails visibly: a record that cannot be written is dropped.
    static void errorLog(const char* file, const char* function, int line, const char* message);

  private:
    // Names that match the pattern (the long name: the search also matches
    // short ones), not yet checked; false when the folder cannot be listed.
    bool listNames(std::vector<std::wstring>& paths) const;
    enum class NewFile { Open, NameTooLong, OpenFailed };
    // Continues path, counting from its length on disk; false, with nothing
    // changed, when another writer holds it or has deleted it meanwhile, or
    // when it is empty.
    bool continueFile(const std::wstring& path);
    // Creates a file that no one else has: a name already taken makes it try
    // a later time stamp, within a bounded number of tries.
    NewFile beginNewFile(std::wstring& path, tqlog::LogFileOutput& output) const;
    // folder\base_YYYYMMDDhhmmssmmm.log of time; false when it reaches the path limit.
    bool stampedName(const SYSTEMTIME& time, std::wstring& path) const;

    // Whether the listed file at path is a plain file of the folder; one
    // that is gone meanwhile is not listed either.
    bool isPlainFile(const std::wstring& path) const;

    std::wstring folder_;
    std::wstring base_;
    std::wstring root_;
    std::wstring currentPath_;
    int64_t size_ = 0;
    tqlog::LogFileOutput output_;
};

namespace tqlog {
// The logger's own error log lives here on every machine, whatever the
// profile. Its folders are checked from kErrorLogBase down: C:\ProgramData is
// the machine's, the product's folders in it are not followed.
using tq_layout::kErrorLogBase;
using tq_layout::kErrorLogFolder;
inline constexpr const auto& kErrorLogFileName = tq_layout::kLoggerErrorFileName;
// At this size the error log becomes its one earlier generation before the
// next record, so it cannot grow for ever.
inline constexpr const auto& kErrorLogEarlierFileName = tq_layout::kLoggerErrorEarlierFileName;
inline constexpr int64_t kErrorLogRotateBytes = int64_t{1} << 20;

// time, milliseconds later (the calendar's arithmetic); time itself when
// that cannot be had.
SYSTEMTIME millisecondsLater(const SYSTEMTIME& time, ULONGLONG milliseconds);

// errorLog with its folder, and the folder its check starts at, as
// parameters, so tests can point it at folders of their own.
void writeErrorRecord(const std::wstring& base, const std::wstring& folder, const char* file,
                      const char* function, int line, const char* message);

// Opens a log file the way every one is opened: appending, each "\n" stored
// as CR LF, sequential access, shared for reading only, so that no other
// writer, in this process or another, appends to it meanwhile. CREATE_NEW begins a file,
// OPEN_EXISTING continues one. Only a plain file with one link, in a plain folder, judged from root
// down, is opened. Empty on failure, with the thread's last error set, or refused, as verdict says.
LogFileOutput openLogFileOutput(const std::wstring& root, const std::wstring& path,
                                DWORD disposition, tq::PathVerdict& verdict);
} // namespace tqlog
