#include "library.h"

#include <cstdio>

#include "code_page.h"

namespace tqzepctl {
namespace {

constexpr wchar_t kDllName[] = L"TQZEPManagerLib.dll";
constexpr DWORD kPathChars = 32768; // the longest path the system takes

std::wstring own_folder() {
    const std::wstring path = module_path(nullptr);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace

std::wstring module_path(HMODULE module) {
    std::wstring path(kPathChars, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), kPathChars);
    if (length == 0 || length >= kPathChars)
        return std::wstring();
    path.resize(length);
    return path;
}

bool load_library(Library& library) {
    std::wstring folder = own_folder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot find this program's folder (error %lu)\n", GetLastError());
        return false;
    }
    // The library lives for the rest of the process: its logger ends with it.
    library.module = LoadLibraryW((folder + kDllName).c_str());
    if (library.module == nullptr) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "cannot load %ls from %s (error %lu)\n", kDllName,
                     code_page_from_wide(folder).c_str(), error);
        return false;
    }
    if (const char* missing = resolve_tqzep_exports(library.module, library)) {
        std::fprintf(stderr, "%ls has no export %s\n", kDllName, missing);
        return false;
    }
    return true;
}

} // namespace tqzepctl
