// Helper process: the system DLLs that the library loads on first use,
// watched from a fresh process, where nothing else has loaded them. Linked
// with the static library, which the build delay-loads the same way as the
// DLL. One scenario per process, steered by the command line:
//
//   delay_load_helper first-use
//       no DLL is loaded before its first call: the account utilities load
//       NETAPI32, the installer log's box USER32, each nothing else of the
//       four watched (SHELL32 and IMAGEHLP are not imported at all);
//       starting logging and area creation load none of them
//   delay_load_helper load-fails
//       with every load failing as on a system without the DLLs, each call
//       fails as it does by itself, with ERROR_MOD_NOT_FOUND, while logging
//       and area creation work as ever; a later call with the DLL there
//       loads it
//   delay_load_helper function-missing
//       NETAPI32 loads as a DLL without the function: the call fails with
//       ERROR_PROC_NOT_FOUND, again at the next call
//
// Runs in the test's sandbox (ALLUSERSPROFILE). Exit status 0 when the
// scenario held, else the number of the step that failed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "access/com_uty.h"
#include "access/inst_logger.h"
#include "log/log_report.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "util/delay_load.h"

namespace {

// One bit per DLL in the sets of loaded ones.
constexpr unsigned kUser32 = 1;
constexpr unsigned kNetapi32 = 2;
constexpr unsigned kShell32 = 4;
constexpr unsigned kImagehlp = 8;

struct WatchedModule {
    unsigned bit;
    const wchar_t* name;
};
const WatchedModule kWatched[] = {{kUser32, L"user32.dll"},
                                  {kNetapi32, L"netapi32.dll"},
                                  {kShell32, L"shell32.dll"},
                                  {kImagehlp, L"imagehlp.dll"}};

unsigned loadedModules() {
    unsigned loaded = 0;
    for (const WatchedModule& module : kWatched)
        if (GetModuleHandleW(module.name) != nullptr)
            loaded |= module.bit;
    return loaded;
}

int failed(int step, const char* what) {
    std::fprintf(stderr, "delay_load_helper: step %d: %s (last error %lu, loaded 0x%x)\n", step,
                 what, GetLastError(), loadedModules());
    return step;
}

// The installer log's boxes, recorded instead of shown.
std::vector<std::wstring> gBoxes;
int WINAPI recordBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
    gBoxes.emplace_back(text ? text : L"");
    return IDOK;
}
bool boxSays(const std::wstring& text) {
    for (const std::wstring& box : gBoxes)
        if (box.find(text) != std::wstring::npos)
            return true;
    return false;
}

bool dataFolderExists() {
    wchar_t profile[MAX_PATH];
    DWORD chars = GetEnvironmentVariableW(L"ALLUSERSPROFILE", profile, MAX_PATH);
    if (chars == 0 || chars >= MAX_PATH)
        return false;
    const std::wstring folder =
        std::wstring(profile) + L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core";
    return GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HMODULE failToLoad(const char*) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// NETAPI32 as a DLL that lacks the functions: KERNEL32 stands in for it.
HMODULE kernel32ForNetapi32(const char* dll) {
    if (lstrcmpiA(dll, "NETAPI32.dll") == 0)
        return LoadLibraryW(L"kernel32.dll");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

int firstUse() {
    if (loadedModules() != 0)
        return failed(1, "a DLL was loaded before its first call");
    if (!CComUty::isGroupExist(L"Users"))
        return failed(2, "isGroupExist(Users)");
    if (loadedModules() != kNetapi32)
        return failed(3, "the account utilities loaded other DLLs than NETAPI32");
    // Own mode without a file: the entry is shown in a box (Wine without a
    // display returns at once).
    CInstLogger::getInstance()->writeLog(inst_log::kError, L"delay_load_helper", __LINE__, L"",
                                         L"%ls", L"a box");
    if (loadedModules() != (kNetapi32 | kUser32))
        return failed(4, "the installer log's box did not load USER32 alone");
    if (log_start() != 1)
        return failed(5, "log_start");
    if (loadedModules() != (kNetapi32 | kUser32))
        return failed(6, "logging loaded a DLL");
    initialize_softlumoip_info_area(); // fails later, at the stack's groups
    if (!dataFolderExists())
        return failed(7, "area creation made no data folder");
    if (loadedModules() != (kNetapi32 | kUser32))
        return failed(8, "area creation loaded a DLL");
    log_stop();
    return 0;
}

int loadFails() {
    tq::set_system_dll_loader(&failToLoad);
    const CInstLogger::MessageBoxFunction systemBox =
        CInstLogger::setMessageBoxFunction(&recordBox);
    if (CComUty::isUserExist(L"tq_no_such_user") ||
        !boxSays(L"NetUserGetInfo() Failed, Errro code[126]"))
        return failed(1, "isUserExist without NETAPI32");
    if (CComUty::isGroupExist(L"Users") ||
        !boxSays(L"NetLocalGroupGetInfo() Failed, Errro code[126]"))
        return failed(2, "isGroupExist without NETAPI32");
    SetLastError(ERROR_SUCCESS);
    if (systemBox(nullptr, L"text", L"caption", MB_OK) != 0 ||
        GetLastError() != ERROR_MOD_NOT_FOUND)
        return failed(3, "the installer log's box without USER32");
    if (log_start() != 1)
        return failed(4, "log_start needs none of the DLLs");
    initialize_softlumoip_info_area(); // fails later, at the stack's groups, as ever
    if (!dataFolderExists())
        return failed(5, "area creation made no data folder");
    if (loadedModules() != 0)
        return failed(6, "a DLL was loaded after all");
    tq::set_system_dll_loader(nullptr);
    if (!CComUty::isGroupExist(L"Users") || loadedModules() != kNetapi32)
        return failed(7, "isGroupExist once NETAPI32 can be loaded");
    log_stop();
    return 0;
}

int functionMissing() {
    tq::set_system_dll_loader(&kernel32ForNetapi32);
    CInstLogger::setMessageBoxFunction(&recordBox);
    for (int call = 0; call < 2; ++call) {
        gBoxes.clear();
        if (CComUty::isUserExist(L"tq_no_such_user") ||
            !boxSays(L"NetUserGetInfo() Failed, Errro code[127]"))
            return failed(1 + call, "isUserExist with a NETAPI32 that lacks it");
    }
    if ((loadedModules() & kNetapi32) != 0)
        return failed(3, "NETAPI32 was loaded after all");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return 100;
    const std::wstring scenario = argv[1];
    if (scenario == L"first-use")
        return firstUse();
    if (scenario == L"load-fails")
        return loadFails();
    if (scenario == L"function-missing")
        return functionMissing();
    return 101;
}
