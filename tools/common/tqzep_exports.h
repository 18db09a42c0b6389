// The six exports of TQZEPManagerLib.dll, resolved by name from a module that
// was loaded at run time, as management tools load it.
#pragma once

#include <windows.h>

#include "TQZEPManagerLib.h"

struct TqzepExports {
    PFN_AttachSoftLumoIpReadOnly attach = nullptr;
    PFN_DetachSoftLumoIp detach = nullptr;
    PFN_ReadDataFromSoftLumoIp read = nullptr;
    PFN_GetRevisionInformation revision = nullptr;
    PFN_GetTqzecConfigInformation getConfig = nullptr;
    PFN_SetTqzecConfigInformation setConfig = nullptr;
};

// Fills every member it finds; returns the name of the first export missing,
// or null when all six were found.
inline const char* resolve_tqzep_exports(HMODULE module, TqzepExports& exports) {
    const struct {
        const char* name;
        FARPROC* slot;
    } names[] = {
        {"AttachSoftLumoIpReadOnly", reinterpret_cast<FARPROC*>(&exports.attach)},
        {"DetachSoftLumoIp", reinterpret_cast<FARPROC*>(&exports.detach)},
        {"ReadDataFromSoftLumoIp", reinterpret_cast<FARPROC*>(&exports.read)},
        {"GetRevisionInformation", reinterpret_cast<FARPROC*>(&exports.revision)},
        {"GetTqzecConfigInformation", reinterpret_cast<FARPROC*>(&exports.getConfig)},
        {"SetTqzecConfigInformation", reinterpret_cast<FARPROC*>(&exports.setConfig)},
    };
    const char* missing = nullptr;
    for (const auto& entry : names) {
        *entry.slot = GetProcAddress(module, entry.name);
        if (*entry.slot == nullptr && missing == nullptr) missing = entry.name;
    }
    return missing;
}
