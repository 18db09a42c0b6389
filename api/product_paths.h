// Paths of the installed stack's files, built from an environment variable
// with the narrow-character interfaces.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tqzep_api {

constexpr size_t kProductPathSize = 512; // bytes, terminator included

// Under "ProgramFiles" (lower-case "platform" in both paths, as installed).
constexpr char kRevisionVariable[] = "ProgramFiles";
constexpr char kRevisionRelativePath[] =
    "\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\Common\\Install\\Revision.txt";
// Under "ALLUSERSPROFILE".
constexpr char kConfigVariable[] = "ALLUSERSPROFILE";
constexpr char kConfigRelativePath[] =
    "\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\LumoIPMng\\Config\\TqzepCore.cfg";

// Writes the variable's value followed by `relative` into `path`. Returns 0,
// or the reason it could not: the variable's last error (ERROR_ENVVAR_NOT_FOUND
// when unset or empty), ERROR_FILENAME_EXCED_RANGE when the value or the
// whole path does not fit in kProductPathSize bytes, or ERROR_BAD_PATHNAME
// when the value is not an absolute folder ("C:\..." or "\\host\..."),
// which would make the path relative to the current folder or drive. On
// failure `path` holds no partial path. Callers report every non-zero result at the step "an
// environment variable could not be read".
DWORD build_product_path(const char* variable, const char* relative,
                         char (&path)[kProductPathSize]);

} // namespace tqzep_api
