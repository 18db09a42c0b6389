#include "product_files.h"

#include <windows.h>

#include <cstdint>

#include "api/product_paths.h"
#include "code_page.h"
#include "log/log_file.h"
#include "log/logger_config.h"
#include "shm/record_layout.h"
#include "util/path_identity.h"

namespace tqzepctl {
namespace {

// Nothing is put between the two parts, so rest must begin with its own backslash. An unset
// ProgramFiles gives "%ProgramFiles%" followed by rest.
std::string below(const char* variable, const std::string& rest) {
    const std::string value = variable_value(variable);
    return (value.empty() ? "%" + std::string(variable) + "%" : value) + rest;
}

std::string narrow(const wchar_t* text) {
    return code_page_from_wide(text);
}

// The two flags mean something only once noted is true.
struct BaseFolders {
    bool noted = false;
    bool profile_missing = false;
    bool program_files_missing = false;
};

BaseFolders& base_folders() {
    static BaseFolders folders;
    return folders;
}

// An absolute value that names no folder.
bool names_missing_folder(const char* variable) {
    const std::string value = variable_value(variable);
    if (value.empty())
        return false;
    const std::wstring wide = wide_from_code_page(value);
    // A relative value is not called missing here; variable_problem has a message of its own for
    // it.
    if (!tq::is_absolute_folder(wide.c_str()))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Other errors, such as denied access, do not prove that the folder is missing and so do not
    // count.
    return attributes == INVALID_FILE_ATTRIBUTES &&
           (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

bool folder_missing(const char* variable) {
    const BaseFolders& folders = base_folders();
    // Without a snapshot the disk is asked now. Once there is one it is used even if the folder
    // has appeared since.
    if (!folders.noted)
        return names_missing_folder(variable);
    // Compares the text, not the pointers. Any name other than the profile variable gets the
    // Program Files answer, so a third variable would need its own flag.
    return std::string(variable) == kProfileVariable ? folders.profile_missing
                                                     : folders.program_files_missing;
}

} // namespace

std::string variable_value(const char* variable) {
    char value[32768];
    const DWORD length = GetEnvironmentVariableA(variable, value, sizeof value);
    // On success the call returns the length without the terminator; when the buffer is too small
    // it returns the size needed, which is at least sizeof value. Such a value is treated like an
    // unset one, since the buffer then holds nothing usable.
    return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
}

std::string area_file() {
    return below(kProfileVariable,
                 narrow(shm_layout::kDataFolder) + narrow(shm_layout::kBackingFileName));
}

std::string revision_file() {
    return below(kProgramFilesVariable, tqzep_api::kRevisionRelativePath);
}

std::string config_file() {
    return below(kProfileVariable, tqzep_api::kConfigRelativePath);
}

std::string log_folder() {
    return below(kProfileVariable, narrow(tq_layout::kLibraryLogFolder));
}

std::string no_log_folder_reason() {
    // Unset, or set but not absolute (which variable_problem tells whatever the code).
    const bool unset = variable_value(kProfileVariable).empty();
    if (!unset && folder_missing(kProfileVariable)) {
        // A logger that makes its folder below a missing base logs there.
        const DWORD attributes = GetFileAttributesW(wide_from_code_page(log_folder()).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return std::string();
    }
    // ERROR_SUCCESS matches no case in variable_problem, so a set variable gives a reason only if
    // its value is not absolute or its folder was missing.
    return variable_problem(kProfileVariable, unset ? ERROR_ENVVAR_NOT_FOUND : ERROR_SUCCESS,
                            std::string());
}

std::string logger_settings() {
    return below(kProfileVariable,
                 narrow(tqlog::kConfigFolder) + "\\" + narrow(tqlog::kConfigFileName));
}

std::string logger_error_log() {
    return narrow(tqlog::kErrorLogFolder) + "\\" + narrow(tqlog::kErrorLogFileName);
}

void note_base_folders() {
    BaseFolders& folders = base_folders();
    // Asks the disk directly and not through folder_missing, so a second call takes a fresh
    // snapshot.
    folders.profile_missing = names_missing_folder(kProfileVariable);
    folders.program_files_missing = names_missing_folder(kProgramFilesVariable);
    folders.noted = true;
}

std::string variable_problem(const char* variable, uint64_t code, const std::string& file) {
    const std::string name(variable);
    const std::string value = variable_value(variable);
    // The value overrides the code: "ProgramData" without a drive is reported as not absolute even
    // if the library said "file not found". An absolute value goes on to the folder check, and
    // only then does the library's code count.
    if (!value.empty() && !tq::is_absolute_folder(wide_from_code_page(value).c_str()))
        code = ERROR_BAD_PATHNAME;
    else if (folder_missing(variable))
        return name + " names " + value + ", which does not exist (is it mistyped?)";
    switch (code) {
    case ERROR_ENVVAR_NOT_FOUND:
        return name + " is not set";
    case ERROR_BAD_PATHNAME:
        return name + " is not an absolute path: " + value +
               " (it must start with a drive letter and a backslash, or be a \\\\server\\share "
               "path)";
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_FILENAME_EXCED_RANGE:
        return name + " is too long: the path of " + file + " does not fit";
    default:
        return std::string();
    }
}

} // namespace tqzepctl
