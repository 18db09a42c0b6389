// Where the logger writes inside a sandbox, its configuration file, and
// reading log files back.
#pragma once

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace tqtest {

// ALLUSERSPROFILE\...\Common\Log\TQZEPManager inside the sandbox.
std::wstring loggerFileFolder(const Sandbox& sandbox);
// Writes "tqlumolog.cfg" with a [Config] section made of the given lines.
void writeLoggerConfig(const Sandbox& sandbox, const std::vector<std::string>& lines);

// Names of the regular files in folder that match pattern, sorted ascending.
std::vector<std::wstring> filesIn(const std::wstring& folder, const std::wstring& pattern = L"*");
// The file's text split at CR LF; a line feed without a carriage return fails the test.
std::vector<std::string> crlfLines(const std::wstring& path);
// Every line of every log file in folder that matches pattern, oldest file first.
std::vector<std::string> allLogLines(const std::wstring& folder,
                                     const std::wstring& pattern = L"*.log");
// Lines that contain text.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text);

// The tail of a line after "errorCode=0x................, ".
std::string messageOf(const std::string& line);
// A line without its time stamp and its source line number, so that it can be
// compared as a whole:
// "[Error], FILE=lumoShmAccessPrvInfo, FUNC=shm_lock_file, errorCode=0x..., text".
std::string withoutTimeAndLine(const std::string& line);

// Plants what any user may add to a log folder: an empty file under each
// name base_YYYYMMDDhhmmssmmm.log of milliseconds coming milliseconds of the
// local clock, from lead milliseconds after now on; gives the names made,
// in order. Making them takes about a millisecond each under Wine.
std::vector<std::wstring> plantComingLogNames(const std::wstring& folder, const std::wstring& base,
                                              unsigned milliseconds, unsigned lead = 0);
// base_YYYYMMDDhhmmssmmm.log of the local clock now.
std::wstring logNameNow(const std::wstring& base);
// Waits until the clock has reached the first of planted names (made with a
// lead); false when it has passed the last one already.
bool waitUntilInside(const std::vector<std::wstring>& planted, const std::wstring& base);
// The names of planted that are no longer empty files (written or removed).
std::vector<std::wstring> plantedChanged(const std::wstring& folder,
                                         const std::vector<std::wstring>& planted);

// Stops the process's logger (it writes out its queue) and gives every line
// it wrote into the sandbox's log folder, in files named as the library's
// own log files are named by default.
std::vector<std::string> stopLoggingAndReadLog(const Sandbox& sandbox);
// The same lines of a log another process wrote into the sandbox.
std::vector<std::string> productLogLines(const Sandbox& sandbox);

} // namespace tqtest
