/*
 * Finds the folder of the running program, loads the DLL from there by its full path and resolves
 * its exports into the caller's Library. The first step that fails ends the load and fills a
 * Failure with a system error code, step 0 and a readable message.
 */
#include "library.h"

#include "code_page.h"

namespace tqzepctl {
namespace {

constexpr wchar_t kDllName[] = L"TQZEPManagerLib.dll";
constexpr DWORD kPathChars = 32768; // the longest path the system takes

// Keeps the trailing separator, so the DLL's name can be appended directly. An empty result means
// the path is unknown, which load_library reports.
std::wstring own_folder() {
    const std::wstring path = module_path(nullptr);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string load_problem(DWORD error, const std::string& dll) {
    switch (error) {
    case ERROR_MOD_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        return "TQZEPManagerLib.dll not found beside tqzepctl.exe: " + dll +
               " (tqzepctl loads it from its own folder only)";
    case ERROR_BAD_EXE_FORMAT:
        return dll + " is not a 64-bit Windows DLL";
    case ERROR_ACCESS_DENIED:
        return "cannot load " + dll + ": access denied";
    default:
        return "cannot load " + dll;
    }
}

} // namespace

std::wstring module_path(HMODULE module) {
    std::wstring path(kPathChars, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), kPathChars);
    // A path that does not fit is cut and the returned length equals the buffer size, so
    // kPathChars itself counts as failure.
    if (length == 0 || length >= kPathChars)
        return std::wstring();
    path.resize(length);
    return path;
}

bool load_library(Library& library, Failure& failure) {
    const std::wstring folder = own_folder();
    if (folder.empty()) {
        failure = Failure{GetLastError(), 0, "cannot find this program's own folder"};
        return false;
    }
    const std::wstring dll = folder + kDllName;
    // The library lives for the rest of the process: its logger ends with it.
    library.module = LoadLibraryW(dll.c_str());
    if (library.module == nullptr) {
        // Read at once, before the string work below can make system calls that change it.
        const DWORD error = GetLastError();
        failure = Failure{error, 0, load_problem(error, code_page_from_wide(dll))};
        return false;
    }
    // The result is the name of an export that was not found, or null when all are resolved.
    if (const char* missing = resolve_tqzep_exports(library.module, library)) {
        failure = Failure{ERROR_PROC_NOT_FOUND, 0,
                          code_page_from_wide(dll) + " has no export " + missing +
                              " (not the DLL this tool is made for)"};
        return false;
    }
    return true;
}

} // namespace tqzepctl
