#include "shm/area_path.h"

#include <windows.h>

#include <cwchar>

#include "shm/shm_report.h"

namespace {

bool append(const char* fn, AreaPath& path, const wchar_t* part) {
    errno_t error = wcsncat_s(path, shm_layout::kPathChars, part, _TRUNCATE);
    if (error == 0)
        return true;
    // A cut path leaves no system error; give the caller one.
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                  "wcsncat_s failed. errno=0x%X", static_cast<unsigned>(error));
    return false;
}

} // namespace

bool area_data_folder(const char* fn, const char* variable_failed, AreaPath& path) {
    SetLastError(ERROR_SUCCESS);
    DWORD chars =
        GetEnvironmentVariableW(shm_layout::kProfileVariable, path, shm_layout::kPathChars);
    if (chars == 0 || chars >= shm_layout::kPathChars) {
        // Too long: the size it would need, and no error of its own. An empty
        // value gives 0 without an error either.
        if (chars != 0)
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        else if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
        path[0] = L'\0'; // no partial path, nor one left from before
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(), "%s",
                      variable_failed);
        return false;
    }
    return append(fn, path, shm_layout::kDataFolder);
}

bool append_backing_file_name(const char* fn, AreaPath& path) {
    return append(fn, path, shm_layout::kBackingFileName);
}
