// TQZEPManagerLib.dll, loaded at run time as management tools load it.
#pragma once

#include <windows.h>

#include <string>

#include "tools/common/tqzep_exports.h"

namespace tqzepctl {

struct Library : TqzepExports {
    HMODULE module = nullptr; // loaded for the rest of the process
};

// Loads the DLL from this program's own folder (never from the search path,
// so a DLL of that name in the current folder is not picked up) and resolves
// the six exports. Prints the reason and returns false when it cannot.
bool load_library(Library& library);

// The file `module` was loaded from (null: this program); empty when it
// cannot be told.
std::wstring module_path(HMODULE module);

} // namespace tqzepctl
