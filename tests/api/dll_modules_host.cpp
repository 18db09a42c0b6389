// Helper process: a host of the real DLL and nothing else of the library (it
// links neither the static library nor any system DLL beyond KERNEL32 and the
// C runtime), so that what it has loaded afterwards is what the DLL loaded.
//
//   dll_modules_host <dll path>
//
// Loads the DLL, attaches read-only, reads record 4, detaches. Exit status:
// the watched DLLs then loaded, one bit each (1 USER32, 2 NETAPI32, 4 SHELL32,
// 8 IMAGEHLP: the first two are delay-loaded, the others served calls the
// library no longer makes), so 0 when none; 100 and up when a step failed.
#include <windows.h>

#include <cstdio>

#include "tools/common/tqzep_exports.h"

namespace {

const wchar_t* const kWatched[] = {L"user32.dll", L"netapi32.dll", L"shell32.dll", L"imagehlp.dll"};

int loadedMask() {
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (GetModuleHandleW(kWatched[i]) != nullptr)
            mask |= 1 << i;
    return mask;
}

int failed(int status, const char* step) {
    std::fprintf(stderr, "dll_modules_host: %s failed\n", step);
    return status;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return failed(100, "command line");
    if (loadedMask() != 0)
        return failed(101, "a fresh process without the DLLs");
    HMODULE dll = LoadLibraryW(argv[1]);
    if (dll == nullptr)
        return failed(102, "LoadLibraryW");
    TqzepExports exports;
    if (resolve_tqzep_exports(dll, exports) != nullptr)
        return failed(103, "the exports");
    if (exports.attach()->error_code != 0)
        return failed(104, "AttachSoftLumoIpReadOnly");
    char text[512] = {};
    if (exports.read(4, 4, TQZEP_FORMAT_DECIMAL, text, sizeof text)->error_code != 0)
        return failed(105, "ReadDataFromSoftLumoIp");
    if (exports.detach()->error_code != 0)
        return failed(106, "DetachSoftLumoIp");
    return loadedMask();
}
