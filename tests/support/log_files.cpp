/*
 * Sets up the logger's configuration in a sandbox, reads its log files back as lines, and cuts
 * those lines down to the parts tests compare. A second group of functions occupies time-stamped
 * file names before their time comes: plantComingLogNames makes empty files, waitUntilInside waits
 * until the clock reaches their span, and plantedChanged tells afterwards which were written to or
 * removed. Both groups rely on the names sorting by time.
 */
#include "support/log_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "log/log_report.h"
#include "support/expected_names.h"

namespace tqtest {

std::wstring loggerFileFolder(const Sandbox& sandbox) {
    return sandbox.allUsersProfile() + expected::kLogFolderBelowProfile + L"\\" +
           expected::kLoggerFolderName;
}

void writeLoggerConfig(const Sandbox& sandbox, const std::vector<std::string>& lines) {
    std::string text = "[Config]\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    writeFileText(sandbox.allUsersProfile() + expected::kLoggerConfigFolderBelowProfile + L"\\" +
                      expected::kLoggerConfigFileName,
                  text);
}

std::vector<std::wstring> filesIn(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &entry);
    // No match and a missing folder both end here, with an empty list.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> crlfLines(const std::wstring& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1) {
        // For "ab\r\n" pos is 3 and the line is the 2 characters before the carriage return. The
        // check does not stop the reading: after a bare line feed the line still loses its last
        // character.
        EXPECT_TRUE(pos > start && text[pos - 1] == '\r') << "bare line feed in " << narrow(path);
        lines.push_back(text.substr(start, pos > start ? pos - start - 1 : 0));
    }
    // start is now just past the last line feed, which is also the end of an empty file. Text left
    // over fails the test and is not returned.
    EXPECT_EQ(start, text.size()) << "unterminated last line in " << narrow(path);
    return lines;
}

std::vector<std::string> allLogLines(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::string> lines;
    // The names come sorted, so with stamped names the lines of several files follow each other in
    // time.
    for (const std::wstring& name : filesIn(folder, pattern)) {
        std::vector<std::string> part = crlfLines(folder + L"\\" + name);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

std::string messageOf(const std::string& line) {
    const std::string marker = "errorCode=0x";
    size_t pos = line.find(marker);
    if (pos == std::string::npos)
        return "<no code in: " + line + ">";
    // Skips the 16 characters of the code and 2 more before the message. A line that ends sooner
    // makes substr throw std::out_of_range.
    return line.substr(pos + marker.size() + 16 + 2);
}

std::string withoutTimeAndLine(const std::string& line) {
    const size_t label = line.find(", [");
    const size_t number = line.find(", LINE=");
    const size_t code = line.find(", errorCode=0x");
    if (label == std::string::npos || number == std::string::npos || code == std::string::npos ||
        number > code)
        return "<not a log line: " + line + ">";
    // "T, [A] m, LINE=12, errorCode=0x0" becomes "[A] m, errorCode=0x0": the time before the label
    // and the line number go, the rest stays comparable between runs.
    return line.substr(label + 2, number - label - 2) + line.substr(code);
}

std::vector<std::string> productLogLines(const Sandbox& sandbox) {
    const std::wstring folder = loggerFileFolder(sandbox);
    const std::wstring base = std::wstring(expected::kLogFileNameBase) + L"_";
    // The logger made the folders and files: they carry its spelling.
    EXPECT_EQ(narrow(spelledOnDisk(sandbox.allUsersProfile(), folder)), narrow(folder));
    // The file search ignores case, so a name in another spelling is found too and fails here.
    for (const std::wstring& name : filesIn(folder, base + L"*.log"))
        EXPECT_EQ(narrow(name.substr(0, base.size())), narrow(base));
    return allLogLines(folder, base + L"*.log");
}

namespace {

// Fixed-width fields with the largest unit first make names of one base sort by time as plain
// strings. The stamp takes 22 characters and its end mark, which fit into the 32.
std::wstring stampedName(const std::wstring& base, const SYSTEMTIME& t) {
    wchar_t stamp[32];
    swprintf(stamp, 32, L"_%04d%02d%02d%02d%02d%02d%03d.log", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, t.wMilliseconds);
    return base + stamp;
}

} // namespace

std::wstring logNameNow(const std::wstring& base) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return stampedName(base, now);
}

std::vector<std::wstring> plantComingLogNames(const std::wstring& folder, const std::wstring& base,
                                              unsigned milliseconds, unsigned lead) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME start;
    SystemTimeToFileTime(&now, &start);
    ULARGE_INTEGER units;
    units.LowPart = start.dwLowDateTime;
    units.HighPart = start.dwHighDateTime;
    // File times count units of 100 ns, so 10000 are one millisecond and a lead of 50 adds 500000.
    // The lead is widened first, so that the product cannot overflow 32 bits. Counting in these
    // units also carries into seconds, hours and days.
    units.QuadPart += ULONGLONG{lead} * 10000;
    std::vector<std::wstring> names;
    for (unsigned i = 0; i < milliseconds; ++i, units.QuadPart += 10000) {
        FILETIME at{units.LowPart, units.HighPart};
        SYSTEMTIME t;
        FileTimeToSystemTime(&at, &t);
        const std::wstring name = stampedName(base, t);
        // CREATE_NEW leaves a file that already has this name alone; its name is not returned, as
        // it was not planted here.
        HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            names.push_back(name);
        }
    }
    return names;
}

bool waitUntilInside(const std::vector<std::wstring>& planted, const std::wstring& base) {
    if (planted.empty())
        return false;
    // Compares names instead of times, so base must be the one the files were planted with.
    while (logNameNow(base) < planted.front())
        Sleep(1);
    // False when the sleep ran past the planted span, so the caller can tell that the attempt
    // proves nothing.
    return logNameNow(base) < planted.back();
}

std::vector<std::wstring> plantedChanged(const std::wstring& folder,
                                         const std::vector<std::wstring>& planted) {
    std::vector<std::wstring> changed;
    for (const std::wstring& name : planted) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The planted files were empty, so any size shows a write; a file that is gone counts as
        // changed too.
        if (!GetFileAttributesExW((folder + L"\\" + name).c_str(), GetFileExInfoStandard, &data) ||
            data.nFileSizeLow != 0 || data.nFileSizeHigh != 0)
            changed.push_back(name);
    }
    return changed;
}

std::vector<std::string> stopLoggingAndReadLog(const Sandbox& sandbox) {
    // Comes before the reading, as a file still being written could end within a line, which
    // crlfLines reports as a failure.
    log_stop();
    return productLogLines(sandbox);
}

} // namespace tqtest
