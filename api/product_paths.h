// Paths of the installed stack's files, built from an environment variable
// with the narrow-character interfaces.
#pragma once

#include <windows.h>

#include <cstddef>

#include "layout/product_layout.h"

namespace tqzep_api {

constexpr size_t kProductPathSize = 512; // bytes, terminator included

// Under "ProgramFiles" (lower-case "platform" in both paths, as installed).
constexpr char kRevisionVariable[] = TQ_LAYOUT_PROGRAM_FILES_VARIABLE;
using tq_layout::kRevisionRelativePath;
// Under "ALLUSERSPROFILE".
constexpr char kConfigVariable[] = TQ_LAYOUT_PROFILE_VARIABLE;
using tq_layout::kConfigRelativePath;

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
