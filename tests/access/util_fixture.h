// Fixture for the tests of access/: a sandbox, message boxes recorded instead of
// shown, and the process-wide installer log written to a file in the sandbox.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "inst_log_capture.h"
#include "support/sandbox.h"

namespace tqtest {

class UtilTest : public SandboxTest {
  protected:
    std::wstring path(const std::wstring& name) const { return sandbox.root() + L"\\" + name; }
    std::vector<std::wstring> messages() const { return log.messages(); }
    std::vector<std::wstring> problems() const { return log.problems(); }
    bool logged(const std::wstring& message) const {
        const std::vector<std::wstring> all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    bool loggedStartingWith(const std::wstring& prefix) const {
        for (const std::wstring& message : messages())
            if (message.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    MessageBoxRecorder boxes;
    InstLogCapture log{sandbox.root()};
};

} // namespace tqtest
