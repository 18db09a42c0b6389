#include "dll_fixture.h"

#include <windows.h>

#include <iomanip>
#include <ostream>

#include "support/area_file.h"
#include "support/child_process.h"
#include "support/expected_names.h"

namespace tqtest {
namespace {

// The logger reads ALLUSERSPROFILE once, at load: point it at a folder of its
// own, not at the first test's sandbox, which is deleted while the log is open.
// One folder per test program, as several of them may run at once.
void loadInto(Exports& exports) {
    bool hadProfile = false;
    wchar_t saved[32768];
    DWORD n = GetEnvironmentVariableW(L"ALLUSERSPROFILE", saved, 32768);
    hadProfile = n > 0 && n < 32768;
    wchar_t root[MAX_PATH];
    DWORD rootLength = GetEnvironmentVariableW(L"TQ_TEST_ROOT", root, MAX_PATH);
    std::wstring logHost = (rootLength > 0 && rootLength < MAX_PATH)
                               ? std::wstring(root, rootLength)
                               : folderOf(siblingProgram(L"x"));
    wchar_t self[MAX_PATH];
    std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    logHost += L"\\dll-host-" + program.substr(program.find_last_of(L'\\') + 1);
    createFolders(logHost);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", logHost.c_str());
    HMODULE module = LoadLibraryW(siblingProgram(L"TQZEPManagerLib.dll").c_str());
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", hadProfile ? saved : nullptr);
    if (module == nullptr)
        return;

    resolve_tqzep_exports(module, exports);
}

} // namespace

const Exports& dllExports() {
    static Exports exports = [] {
        Exports loaded;
        loadInto(loaded);
        return loaded;
    }();
    return exports;
}

void DllTest::SetUp() {
    ASSERT_TRUE(dll.attach && dll.detach && dll.read && dll.revision && dll.getConfig &&
                dll.setConfig)
        << "TQZEPManagerLib.dll not loaded or an export is missing";
}

void DllTest::TearDown() {
    if (dll.detach)
        dll.detach();
}

void DllTest::writeArea(const std::vector<uint8_t>& bytes) {
    writeFileBytes(sandbox.backingFile(), bytes);
}

void DllTest::attachTo(const std::vector<uint8_t>& bytes) {
    writeArea(bytes);
    ASSERT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
}

std::wstring DllTest::revisionFile() const {
    return sandbox.programFiles() + expected::kRevisionBelowProgramFiles;
}

std::wstring DllTest::configFile() const {
    return sandbox.allUsersProfile() + expected::kStackConfigBelowProfile;
}

const std::vector<UnusableVariable>& unusableVariables() {
    // 470 characters fit the 512-byte path buffer, but not with either file's
    // relative path; 700 do not fit at all.
    static const std::vector<UnusableVariable> cases = {
        {"unset", true, L"", 203}, // ERROR_ENVVAR_NOT_FOUND
        {"path longer than 511", false, L"C:\\" + std::wstring(467, L'p'),
         206}, // ERROR_FILENAME_EXCED_RANGE
        {"value longer than 511", false, L"C:\\" + std::wstring(700, L'p'), 206},
        // Not absolute: the path would be taken relative to the current
        // folder or drive (ERROR_BAD_PATHNAME).
        {"relative", false, L"ProgramData", 161},
        {"relative with a dot", false, L".\\ProgramData", 161},
        {"drive-relative", false, L"C:ProgramData", 161},
        {"rooted without a drive", false, L"\\ProgramData", 161},
    };
    return cases;
}

void apply(const UnusableVariable& variable, const wchar_t* name) {
    SetEnvironmentVariableW(name, variable.unset ? nullptr : variable.value.c_str());
}

Outcome outcome(const SoftLumoIpResult* result) {
    return {result->value, result->error_code, result->step};
}

Outcome outcome(const RevisionResult* result) {
    return {0, result->error_code, result->step};
}

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{value " << o.value << ", error_code 0x" << std::hex << o.error_code << std::dec
        << ", step " << o.step << "}";
}

} // namespace tqtest
