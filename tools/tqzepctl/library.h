// TQZEPManagerLib.dll, loaded at run time as management tools load it.
#pragma once

#include <windows.h>

#include "TQZEPManagerLib.h"

namespace tqzepctl {

struct Library {
    PFN_AttachSoftLumoIpReadOnly attach = nullptr;
    PFN_DetachSoftLumoIp detach = nullptr;
    PFN_ReadDataFromSoftLumoIp read = nullptr;
    PFN_GetRevisionInformation revision = nullptr;
    PFN_GetTqzecConfigInformation getConfig = nullptr;
    PFN_SetTqzecConfigInformation setConfig = nullptr;
};

// Loads the DLL from this program's own folder (never from the search path,
// so a DLL of that name in the current folder is not picked up) and resolves
// the six exports. Prints the reason and returns false when it cannot.
bool load_library(Library& library);

} // namespace tqzepctl
