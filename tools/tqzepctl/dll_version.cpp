/*
 * Finds the file a loaded module came from and reads the four-part version number in that file's
 * version resource. module_version gets the path first; fixed_file_version then loads version.dll,
 * looks up its three functions and uses them in the order size, copy, query. Any step that fails
 * leaves the version empty and reports no error.
 */
#include "dll_version.h"

#include <cstdio>
#include <vector>

#include "library.h"
#include "util/win_handles.h"

namespace tqzepctl {
namespace {

// version.dll serves --version only: it is loaded then, from the system
// folder, so that every other command starts without it.
struct VersionCalls {
    decltype(&GetFileVersionInfoSizeW) size = nullptr;
    decltype(&GetFileVersionInfoW) info = nullptr;
    decltype(&VerQueryValueW) query = nullptr;
};

template <typename Function> void take(HMODULE module, const char* name, Function& slot) {
    // The step through void* allows the cast between unrelated function pointer types without a
    // compiler warning. A name that is not found leaves the slot null.
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool load_version_calls(tq::UniqueModule& module, VersionCalls& calls) {
    module.reset(LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module)
        return false;
    take(module.get(), "GetFileVersionInfoSizeW", calls.size);
    take(module.get(), "GetFileVersionInfoW", calls.info);
    take(module.get(), "VerQueryValueW", calls.query);
    return calls.size && calls.info && calls.query;
}

std::string fixed_file_version(const std::wstring& path) {
    // The pointers in calls lead into this module, so it must stay loaded until the last of them
    // has been used.
    tq::UniqueModule module;
    VersionCalls calls;
    if (!load_version_calls(module, calls))
        return std::string();
    DWORD ignored = 0;
    const DWORD size = calls.size(path.c_str(), &ignored);
    if (size == 0)
        return std::string();
    std::vector<BYTE> block(size);
    if (!calls.info(path.c_str(), 0, size, block.data()))
        return std::string();
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The query returns a pointer into block, not a copy, so block must outlive info.
    if (!calls.query(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{HIWORD(info->dwFileVersionMS)},
                  unsigned{LOWORD(info->dwFileVersionMS)}, unsigned{HIWORD(info->dwFileVersionLS)},
                  unsigned{LOWORD(info->dwFileVersionLS)});
    return text;
}

} // namespace

ModuleVersion module_version(HMODULE module) {
    ModuleVersion result;
    result.path = module_path(module);
    if (!result.path.empty())
        result.version = fixed_file_version(result.path);
    return result;
}

} // namespace tqzepctl
