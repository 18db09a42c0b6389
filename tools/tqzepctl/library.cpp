#include "library.h"

#include <cstdio>
#include <string>

namespace tqzepctl {
namespace {

constexpr wchar_t kDllName[] = L"TQZEPManagerLib.dll";
constexpr DWORD kPathChars = 32768;

std::wstring own_folder() {
    std::wstring path(kPathChars, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathChars);
    if (length == 0 || length >= kPathChars)
        return std::wstring();
    path.resize(length);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace

bool load_library(Library& library) {
    std::wstring folder = own_folder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot find this program's folder (error %lu)\n", GetLastError());
        return false;
    }
    // The library lives for the rest of the process: its logger ends with it.
    library.module = LoadLibraryW((folder + kDllName).c_str());
    if (library.module == nullptr) {
        std::fprintf(stderr, "cannot load %ls from %ls (error %lu)\n", kDllName, folder.c_str(),
                     GetLastError());
        return false;
    }
    if (const char* missing = resolve_tqzep_exports(library.module, library)) {
        std::fprintf(stderr, "%ls has no export %s\n", kDllName, missing);
        return false;
    }
    return true;
}

} // namespace tqzepctl
