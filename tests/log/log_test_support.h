// Helpers for the logging tests: where the logger writes inside a sandbox,
// its configuration file, and reading log files back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "log/logger.h"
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
// Every line of every log file in folder, oldest file first.
std::vector<std::string> allLogLines(const std::wstring& folder);
// Lines that contain text.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text);

// The tail of a line after "errorCode=0x................, ".
std::string messageOf(const std::string& line);

// The process's logger, driven through the flat entries: each test starts it
// in its own sandbox and the fixture stops it and clears the writer's seam.
class LoggerTest : public SandboxTest {
  protected:
    void TearDown() override;
    TQLUMOLogger& logger();
    // Holds the writer before each cycle until step() lets one cycle run.
    void holdWriter();
    // Lets exactly one held cycle run and waits until it has ended.
    void step();
    // Lets every further cycle run.
    void releaseWriter();
    std::wstring fileFolder() const { return loggerFileFolder(sandbox); }

  private:
    tq::UniqueHandle permits_;
    tq::UniqueHandle cycleDone_;
};

} // namespace tqtest
