#include "shm/area_path.h"

#include <cwchar>

#include "shm/lumoShmAccessPrvInfo.h"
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

bool area_data_folder(const char* fn, const char* variable_failed, AreaLocation& where) {
    AreaPath& path = where.path;
    SetLastError(ERROR_SUCCESS);
    DWORD chars =
        GetEnvironmentVariableW(shm_layout::kProfileVariable, path, shm_layout::kPathChars);
    bool usable = chars != 0 && chars < shm_layout::kPathChars;
    if (!usable) {
        // Too long: the size it would need, and no error of its own. An empty
        // value gives 0 without an error either.
        if (chars != 0)
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        else if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
    } else if (!tq::is_absolute_folder(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        usable = false;
    }
    if (!usable) {
        path[0] = L'\0'; // no partial path, nor one left from before
        where.base_chars = 0;
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(), "%s",
                      variable_failed);
        return false;
    }
    where.base_chars = chars;
    return append(fn, path, shm_layout::kDataFolder);
}

bool append_backing_file_name(const char* fn, AreaLocation& where) {
    return append(fn, where.path, shm_layout::kBackingFileName);
}

void report_not_plain(const char* fn, int line, const char* what, const wchar_t* path,
                      tq::PathVerdict verdict) {
    SetLastError(kShmErrNotPlainFile);
    SHM_REPORT_AT(fn, line, kLevelError, shm_code::kOwnError, kShmErrNotPlainFile,
                  "%s (%s). path=%ls", what, tq::path_verdict_text(verdict), path);
}

HANDLE open_plain_backing_file(const char* fn, const AreaLocation& where, DWORD access,
                               SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags) {
    tq::PathVerdict verdict = tq::PathVerdict::kPlain;
    HANDLE file =
        tq::open_plain_object(where.base(), where.path, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              security, disposition, flags, verdict);
    if (file != INVALID_HANDLE_VALUE)
        return file;
    if (verdict == tq::PathVerdict::kQueryFailed)
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "CreateFile failed");
    else
        report_not_plain(fn, __LINE__, "The backing file is not a plain file", where.path, verdict);
    return INVALID_HANDLE_VALUE;
}
