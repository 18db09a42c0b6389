// Hooks of the runtime's delay-load helper (__delayLoadHelper2, mingw-w64's
// libmingwex), and the stand-ins that a call gets when its DLL or function
// cannot be had.
//
// The helper, called by the stub of a delay-imported function, notifies the
// hook first (dliStartProcessing). While the DLL is not loaded yet, the hook
// loads it here: from the system folder, where the helper would take the
// program's folder and the search path into account too. Loaded, it is handed
// to the helper at its next notification (dliNotePreLoadLibrary), which keeps
// it and resolves the function. Not loaded, the hook answers with the
// function's stand-in, to which the call goes on; the helper does not enter it
// in the import table, so the next call tries the load again. A function that
// the loaded DLL lacks reaches the failure hook (dliFailGetProc), which gives
// the stand-in too; that one the helper enters.
#include "util/delay_load.h"

#include <lm.h>

#include <delayimp.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

extern "C" IMAGE_DOS_HEADER __ImageBase; // NOLINT(bugprone-reserved-identifier): the linker's name

namespace tq {
namespace {

// Why the latest DLL or function could not be had; the stand-ins report it.
std::atomic<DWORD> gFailure{ERROR_MOD_NOT_FOUND};

DWORD failure() {
    return gFailure.load();
}

// Stand-ins: each fails as its function does when it cannot do its work.
int WINAPI failedMessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT) {
    SetLastError(failure());
    return 0;
}
NET_API_STATUS NET_API_FUNCTION failedNetUserGetInfo(LPCWSTR, LPCWSTR, DWORD, LPBYTE* buffer) {
    if (buffer)
        *buffer = nullptr;
    return failure();
}
NET_API_STATUS NET_API_FUNCTION failedNetLocalGroupGetInfo(LPCWSTR, LPCWSTR, DWORD,
                                                           LPBYTE* buffer) {
    if (buffer)
        *buffer = nullptr;
    return failure();
}
NET_API_STATUS NET_API_FUNCTION failedNetApiBufferFree(LPVOID) {
    return failure();
}

struct StandIn {
    const char* function;
    FARPROC standIn;
};

// Only the declared type of the real function is read: taking its address
// would bind it.
template <typename Real, typename Function> FARPROC stand_in(Function function) {
    static_assert(std::is_same_v<Real, Function>, "a stand-in has its function's signature");
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// Every function of cmake/delay-load/*.def. Built on first use: a call made
// while the library's static objects are still being set up may need it.
const StandIn* find_stand_in(const char* function) {
    static const StandIn kStandIns[] = {
        {"MessageBoxW", stand_in<decltype(&::MessageBoxW)>(&failedMessageBoxW)},
        {"NetUserGetInfo", stand_in<decltype(&::NetUserGetInfo)>(&failedNetUserGetInfo)},
        {"NetLocalGroupGetInfo",
         stand_in<decltype(&::NetLocalGroupGetInfo)>(&failedNetLocalGroupGetInfo)},
        {"NetApiBufferFree", stand_in<decltype(&::NetApiBufferFree)>(&failedNetApiBufferFree)},
    };
    for (const StandIn& entry : kStandIns)
        if (std::strcmp(entry.function, function) == 0)
            return &entry;
    return nullptr;
}

FARPROC stand_in_for(const DelayLoadInfo* info, DWORD error) {
    const StandIn* entry = info->dlp.fImportByName ? find_stand_in(info->dlp.szProcName) : nullptr;
    if (entry == nullptr)
        return nullptr; // the helper raises its exception: a build fault, see the header
    gFailure.store(error != ERROR_SUCCESS ? error : ERROR_MOD_NOT_FOUND);
    return entry->standIn;
}

HMODULE load_from_system_folder(const char* dll) {
    HMODULE module = LoadLibraryExA(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    // A Windows 7 without KB2533623 lacks the flag: the full path instead.
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + std::strlen(dll) >= MAX_PATH) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    path[length] = '\\';
    std::memcpy(path + length + 1, dll, std::strlen(dll) + 1); // fits: checked above
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::atomic<SystemDllLoader> gLoader{&load_from_system_folder};

// A DLL that this thread loaded at the start of a helper call, until the
// helper takes it at the next notification of the same call.
thread_local HMODULE tLoaded = nullptr;

// The slot's address is taken as an integer: __ImageBase is the 64-byte DOS
// header to the compiler, and pointer arithmetic past its end is undefined.
HMODULE loaded_module(const DelayLoadInfo* info) {
    const uintptr_t slot = reinterpret_cast<uintptr_t>(&__ImageBase) + info->pidd->rvaHmod;
    return *reinterpret_cast<HMODULE*>(slot); // NOLINT(performance-no-int-to-ptr): see above
}

FARPROC WINAPI notify_hook(unsigned notification, PDelayLoadInfo info) {
    switch (notification) {
    case dliStartProcessing: {
        if (loaded_module(info) != nullptr)
            return nullptr; // the helper resolves the function
        HMODULE module = gLoader.load()(info->szDll);
        if (module == nullptr)
            return stand_in_for(info, GetLastError());
        tLoaded = module;
        return nullptr;
    }
    case dliNotePreLoadLibrary: {
        HMODULE module = tLoaded;
        tLoaded = nullptr;
        return reinterpret_cast<FARPROC>(module);
    }
    case dliNoteEndProcessing:
        // The helper asks for the module whenever it found none, so this one
        // has been taken; should it ever not be, it is not kept loaded.
        if (tLoaded != nullptr) {
            FreeLibrary(tLoaded);
            tLoaded = nullptr;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

FARPROC WINAPI failure_hook(unsigned notification, PDelayLoadInfo info) {
    // A failed load never reaches here: the notification hook answered it.
    if (notification == dliFailGetProc)
        return stand_in_for(info, info->dwLastError);
    return nullptr;
}

} // namespace

bool has_delay_load_stand_in(const char* function) {
    return function != nullptr && find_stand_in(function) != nullptr;
}

SystemDllLoader set_system_dll_loader(SystemDllLoader loader) {
    return gLoader.exchange(loader ? loader : &load_from_system_folder);
}

} // namespace tq

// The helper reads its hooks from these two variables; the runtime's own
// definitions (both null) are not linked when these are.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = &tq::notify_hook;
PfnDliHook __pfnDliFailureHook2 = &tq::failure_hook;
}

// The empty descriptor that ends the array of delay-import descriptors, as
// tools expect: dlltool puts each DLL's descriptor into .text$2, which the
// linker sorts before .text$3 (cmake/TqDelayImportDirectory.cmake enters the
// array in the PE header). Its own alignment, which the compiler would raise
// for an object of this size, leaves no gap after the others.
extern "C" __attribute__((section(".text$3"), used, aligned(4)))
const ImgDelayDescr tqzep_delay_import_descriptor_end = {};
