// The backing file's path: the all-users profile folder, the data folder and
// the file's name. Attach and creation both build it here.
#pragma once

#include "shm/record_layout.h"

using AreaPath = wchar_t[shm_layout::kPathChars];

// The profile folder followed by the data folder (ending in a backslash). A
// profile variable that is unset or empty fails with ERROR_ENVVAR_NOT_FOUND:
// its name left as it stands would make the path relative to the current
// folder. Failures are reported under fn, an unreadable variable with
// variable_failed.
bool area_data_folder(const char* fn, const char* variable_failed, AreaPath& path);

// Appends the backing file's name to the data folder in path.
bool append_backing_file_name(const char* fn, AreaPath& path);
