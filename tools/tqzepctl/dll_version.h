// The file version a module carries in its version resource, so an operator
// sees which DLL a tool really loaded.
#pragma once

#include <windows.h>

#include <string>

namespace tqzepctl {

struct ModuleVersion {
    std::wstring path;   // the file the module was loaded from
    std::string version; // "1.0.0.0"; empty when the file has no version resource
};

ModuleVersion module_version(HMODULE module);

} // namespace tqzepctl
