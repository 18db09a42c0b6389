// The real TQZEPManagerLib.dll from the build's bin folder, loaded with
// LoadLibraryW and its six exports resolved with GetProcAddress.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/expected_codes.h"
#include "support/sandbox.h"
#include "tools/common/tqzep_exports.h"

namespace tqtest {

using Exports = TqzepExports;

// Loads the DLL once per process and keeps it: the logger it starts at load
// lives until the process ends. Null members when it could not be loaded.
const Exports& dllExports();

// Each test in its own sandbox, detached again afterwards (the attachment
// belongs to the whole process).
class DllTest : public SandboxTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the status area's backing file into the sandbox.
    void writeArea(const std::vector<uint8_t>& bytes);
    // Writes the area and attaches read-only; no shared mapping exists, so the
    // library maps the file privately.
    void attachTo(const std::vector<uint8_t>& bytes);

    std::wstring revisionFile() const;
    std::wstring configFile() const;

    const Exports& dll = dllExports();
};

// Values of "ProgramFiles" or "ALLUSERSPROFILE" from which no product path can
// be built, and the error code an export gives for each (step 7).
struct UnusableVariable {
    const char* what;
    bool unset;
    std::wstring value;
    uint64_t code;
};
const std::vector<UnusableVariable>& unusableVariables();
// Sets (or removes) the variable as the case says; the sandbox restores it.
void apply(const UnusableVariable& variable, const wchar_t* name);

// Results as one comparable value.
struct Outcome {
    uint64_t value;
    uint64_t error_code;
    int32_t step;
    bool operator==(const Outcome& o) const {
        return value == o.value && error_code == o.error_code && step == o.step;
    }
};
Outcome outcome(const SoftLumoIpResult* result);
Outcome outcome(const RevisionResult* result); // value 0
void PrintTo(const Outcome& o, std::ostream* os);

} // namespace tqtest
