// System DLLs loaded on the first call that needs them.
//
// USER32 and NETAPI32 are delay-loaded (see
// cmake/TqDelayLoad.cmake): nothing of them is loaded with the library. The
// runtime's helper loads a DLL when one of its functions is first called;
// the hooks here make it load the DLL from the system folder only, and make a
// DLL or a function that cannot be had give the call's own failure, with a
// last error that says why (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND), where
// the helper would raise an exception. A DLL that failed to load is tried
// again at the next call.
#pragma once

#include <windows.h>

namespace tq {

// Whether a delay-imported function has a stand-in for a failed load. The
// build must give every one a stand-in (tests compare with the DLL's delay
// imports): without one, a failed load raises the helper's exception.
bool has_delay_load_stand_in(const char* function);

// Loads a delay-loaded DLL by its name ("USER32.dll"): from the system folder
// by default. Tests replace it to make a load fail, as on a system without
// the DLL, or to give a DLL without the function. nullptr restores the
// default. Returns the previous one.
using SystemDllLoader = HMODULE (*)(const char* dll);
SystemDllLoader set_system_dll_loader(SystemDllLoader loader);

} // namespace tq
