// The logging tests' fixture: the process's logger held and stepped.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "log/logger.h"
#include "support/log_files.h"
#include "support/sandbox.h"

namespace tqtest {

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
