#include "shm/area_path.h"

#include <cwchar>
#include <utility>

#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"

namespace {

// With _TRUNCATE, a part that does not fit returns STRUNCATE and leaves a shortened path in the
// buffer, so callers must stop on false and not use it.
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
    // Cleared so that a return of 0 with no error can be recognised below as an empty value; a
    // stale code would be reported instead.
    SetLastError(ERROR_SUCCESS);
    DWORD chars =
        GetEnvironmentVariableW(shm_layout::kProfileVariable, path, shm_layout::kPathChars);
    // On success the count leaves out the terminator; when the buffer is too small it is the
    // needed size, terminator included, hence the strict comparison.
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
    // base_chars is already fixed here, so it covers the profile folder alone: for C:\ProgramData
    // it stays 14 whatever is appended.
    return append(fn, path, shm_layout::kDataFolder);
}

// Adds no separator and does not look for an earlier name, so call it once, on a path ending in a
// backslash.
bool append_backing_file_name(const char* fn, AreaLocation& where) {
    return append(fn, where.path, shm_layout::kBackingFileName);
}

const RefusalTexts kBackingFileRefusal = {"The backing file is not a plain file",
                                          "The backing file has an untrusted owner"};

namespace {

void report_refused_at_level(const char* fn, int line, int level, uint32_t high,
                             const RefusalTexts& texts, const wchar_t* path,
                             tq::PathVerdict verdict, const tq::OwnerSid& owner) {
    if (verdict == tq::PathVerdict::kUntrustedOwner) {
        SetLastError(kShmErrUntrustedOwner);
        SHM_REPORT_AT(fn, line, level, high, kShmErrUntrustedOwner, "%s. path=%ls owner=%s",
                      texts.untrusted, path, owner.text().c_str());
        return;
    }
    SetLastError(kShmErrNotPlainFile);
    SHM_REPORT_AT(fn, line, level, high, kShmErrNotPlainFile, "%s (%s). path=%ls", texts.not_plain,
                  tq::path_verdict_text(verdict), path);
}

} // namespace

void report_refused(const char* fn, int line, const RefusalTexts& texts, const wchar_t* path,
                    tq::PathVerdict verdict, const tq::OwnerSid& owner) {
    report_refused_at_level(fn, line, kLevelError, shm_code::kOwnError, texts, path, verdict,
                            owner);
}

void warn_refused(const char* fn, int line, const RefusalTexts& texts, const wchar_t* path,
                  tq::PathVerdict verdict, const tq::OwnerSid& owner) {
    report_refused_at_level(fn, line, kLevelWarning, shm_code::kOwnWarning, texts, path, verdict,
                            owner);
}

tq::CheckedFile open_checked_backing_file(const char* fn, const AreaLocation& where, DWORD access,
                                          DWORD share, SECURITY_ATTRIBUTES* security,
                                          DWORD disposition, DWORD flags) {
    tq::CheckedFile file =
        tq::open_trusted_object(where.base(), where.path, access, share, security, disposition,
                                flags, tq::TrustScope::kArea);
    if (!file)
        report_backing_file_failure(fn, where, file);
    return file;
}

void report_backing_file_failure(const char* fn, const AreaLocation& where,
                                 const tq::CheckedFile& file) {
    // Only a failed query has a system error to read; the other verdicts are refusals and get
    // their own codes from report_refused.
    if (file.verdict == tq::PathVerdict::kQueryFailed)
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "CreateFile failed");
    else
        report_refused(fn, __LINE__, kBackingFileRefusal, where.path, file.verdict, file.owner);
}

tq::UniqueFile open_plain_backing_file(const char* fn, const AreaLocation& where, DWORD access,
                                       SECURITY_ATTRIBUTES* security, DWORD disposition,
                                       DWORD flags) {
    tq::CheckedFile file = open_checked_backing_file(
        fn, where, access, FILE_SHARE_READ | FILE_SHARE_WRITE, security, disposition, flags);
    return std::move(file.handle);
}
