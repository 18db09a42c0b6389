// The exports of TQZEPManagerLib.dll, resolved by name from a module that was
// loaded at run time, as management tools load it: the six every DLL has, and
// the stack-presence and stack-process queries, which a DLL from before them
// lacks.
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
    // Optional: null for a DLL without it, whose stack presence is unknown.
    PFN_GetSoftLumoIpStackPresence stackPresence = nullptr;
    // Optional: null for a DLL without it, whose stack's process is unknown.
    PFN_GetSoftLumoIpStackProcess stackProcess = nullptr;
    // Optional: null for a DLL without it, whose dead stack's process is unknown.
    PFN_GetSoftLumoIpStackLastProcess stackLastProcess = nullptr;
};

// Fills every member it finds; returns the name of the first of the six
// required exports that is missing, or null when all six were found.
inline const char* resolve_tqzep_exports(HMODULE module, TqzepExports& exports) {
    const struct {
        const char* name;
        FARPROC* slot;
        bool required;
    } names[] = {
        {"AttachSoftLumoIpReadOnly", reinterpret_cast<FARPROC*>(&exports.attach), true},
        {"DetachSoftLumoIp", reinterpret_cast<FARPROC*>(&exports.detach), true},
        {"ReadDataFromSoftLumoIp", reinterpret_cast<FARPROC*>(&exports.read), true},
        {"GetRevisionInformation", reinterpret_cast<FARPROC*>(&exports.revision), true},
        {"GetTqzecConfigInformation", reinterpret_cast<FARPROC*>(&exports.getConfig), true},
        {"SetTqzecConfigInformation", reinterpret_cast<FARPROC*>(&exports.setConfig), true},
        {"GetSoftLumoIpStackPresence", reinterpret_cast<FARPROC*>(&exports.stackPresence), false},
        {"GetSoftLumoIpStackProcess", reinterpret_cast<FARPROC*>(&exports.stackProcess), false},
        {"GetSoftLumoIpStackLastProcess", reinterpret_cast<FARPROC*>(&exports.stackLastProcess),
         false},
    };
    const char* missing = nullptr;
    for (const auto& entry : names) {
        *entry.slot = GetProcAddress(module, entry.name);
        if (*entry.slot == nullptr && entry.required && missing == nullptr)
            missing = entry.name;
    }
    return missing;
}
