// TQZEPManagerLib.dll, loaded at run time as management tools load it.
#pragma once

#include <windows.h>

#include <string>

#include "tools/common/error_names.h"
#include "tools/common/tqzep_exports.h"

namespace tqzepctl {

struct Library : TqzepExports {
    HMODULE module = nullptr; // loaded for the rest of the process
};

// Loads the DLL from this program's own folder (never from the search path,
// so a DLL of that name planted in the current folder or in a folder on PATH
// is not picked up) and resolves its exports. False, with what is wrong in
// `failure`, when it cannot.
bool load_library(Library& library, Failure& failure);

// The file `module` was loaded from (null: this program); empty when it
// cannot be told.
std::wstring module_path(HMODULE module);

} // namespace tqzepctl
