#include "api/product_paths.h"

#include <cstring>

#include "api/result_records.h"
#include "util/path_identity.h"

namespace tqzep_api {
namespace {

// The value as the wide-character check reads it: its first characters, in
// the code page the narrow interfaces use, tell the kind of path.
bool is_absolute(const char* value) {
    wchar_t wide[kProductPathSize];
    if (MultiByteToWideChar(CP_ACP, 0, value, -1, wide, kProductPathSize) == 0)
        return false;
    return tq::is_absolute_folder(wide);
}

} // namespace

DWORD build_product_path(const char* variable, const char* relative,
                         char (&path)[kProductPathSize]) {
    path[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    // Returns the characters copied, or, when the buffer is too small, the size
    // it would need (terminator included) without copying.
    DWORD length = GetEnvironmentVariableA(variable, path, kProductPathSize);
    if (length == 0)
        return static_cast<DWORD>(failure_code(ERROR_ENVVAR_NOT_FOUND));
    size_t tail = std::strlen(relative);
    if (length >= kProductPathSize || length + tail >= kProductPathSize) {
        path[0] = '\0';
        return ERROR_FILENAME_EXCED_RANGE;
    }
    if (!is_absolute(path)) {
        path[0] = '\0';
        return ERROR_BAD_PATHNAME;
    }
    std::memcpy(path + length, relative, tail + 1);
    return ERROR_SUCCESS;
}

} // namespace tqzep_api
