#include "tools/common/error_names.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TQZEPManagerLib.h"
#include "tools/common/text_output.h"

namespace tqzepctl {
namespace {

struct ErrorName {
    uint64_t code;
    const char* name;
};

constexpr ErrorName kErrorNames[] = {
    // The library's own codes.
    {TQZEP_ERR_CONFIG_FILE_MISSING, "configuration file missing"},
    {TQZEP_ERR_SIZE_MISMATCH, "size mismatch"},
    {TQZEP_ERR_INVALID_FORMAT, "invalid format type"},
    {TQZEP_ERR_NO_BUFFER, "no buffer"},
    {TQZEP_ERR_BUFFER_TOO_SMALL, "buffer too small"},
    {TQZEP_ERR_DOMAIN_OUT_OF_RANGE, "domain above 62"},
    {TQZEP_ERR_NO_PERMISSION, "no permission"},
    {TQZEP_ERR_CORRUPTED_RECORD, "corrupted record"},
    {TQZEP_ERR_INVALID_ARGUMENT, "invalid argument"},
    {TQZEP_ERR_NOT_ATTACHED, "not attached"},
    {TQZEP_ERR_INVALID_ACCESS_MODE, "invalid access mode"},
    {TQZEP_ERR_ALREADY_ATTACHED, "already attached in another mode"},
    {TQZEP_ERR_FILE_NOT_OPENED, "backing file not opened"},
    {TQZEP_ERR_NOT_PLAIN_FILE, "backing file is a link or has another name"},
    {TQZEP_ERR_UNTRUSTED_OWNER, "owned by an untrusted account"},
    {TQZEP_ERR_STACK_RUNNING, "another stack holds the status area"},
    // System codes the library passes on.
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_GEN_FAILURE, "general failure"},
    {ERROR_SHARING_VIOLATION, "sharing violation"},
    {ERROR_LOCK_VIOLATION, "lock violation (record locked)"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INSUFFICIENT_BUFFER, "insufficient buffer"},
    {ERROR_ENVVAR_NOT_FOUND, "environment variable not found"},
    {ERROR_FILENAME_EXCED_RANGE, "path too long"},
    {ERROR_BAD_PATHNAME, "not an absolute path"},
    {ERROR_MOD_NOT_FOUND, "module not found"},
    {ERROR_PROC_NOT_FOUND, "procedure not found"},
    {ERROR_BAD_EXE_FORMAT, "not a valid Windows program"},
    {ERROR_DIRECTORY, "not a folder"},
    {ERROR_NONE_MAPPED, "no such account"},
    {ERROR_ALREADY_EXISTS, "already exists"},
    {ERROR_FILE_EXISTS, "file exists"},
    {ERROR_INVALID_DATA, "invalid data"},
    {ERROR_DIR_NOT_EMPTY, "folder not empty"},
    {ERROR_NOT_SAME_DEVICE, "not the same device"},
    {ERROR_WRITE_PROTECT, "write-protected"},
    {ERROR_DISK_FULL, "disk full"},
    {ERROR_HANDLE_DISK_FULL, "disk full"},
    {ERROR_CANT_ACCESS_FILE, "file cannot be accessed"},
    {ERROR_NOT_SUPPORTED, "not supported"},
    {ERROR_NO_DATA, "pipe closed"},
    {ERROR_BROKEN_PIPE, "pipe closed"},
};

// The C runtime's error numbers, where the revision file is not opened, in
// the words of the table above (the runtime's own texts are capitalised
// sentences).
constexpr ErrorName kRuntimeErrorNames[] = {
    {ENOENT, "file not found"},   {EACCES, "access denied"},       {EMFILE, "too many open files"},
    {EINVAL, "invalid argument"}, {ENAMETOOLONG, "path too long"}, {EISDIR, "a folder"},
};

} // namespace

const char* error_name(uint64_t code, int32_t step) {
    if (step == TQZEP_STEP_REVISION_FILE_NOT_OPENED) {
        for (const ErrorName& entry : kRuntimeErrorNames)
            if (entry.code == code)
                return entry.name;
        return "C runtime error";
    }
    // The key reader's "file not found" is about the key: the file is there
    // (a missing file stops at an earlier step).
    if (step == TQZEP_STEP_KEY_NOT_READ && code == ERROR_FILE_NOT_FOUND)
        return "key not found";
    for (const ErrorName& entry : kErrorNames)
        if (entry.code == code)
            return entry.name;
    return "unknown";
}

std::string code_hex(uint64_t code) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(code));
    return text;
}

std::string failure_text(const Failure& failure) {
    std::string text =
        "error " + code_hex(failure.code) + " (" + error_name(failure.code, failure.step) + ")";
    if (failure.step != 0)
        text += " at step " + std::to_string(failure.step);
    return failure.problem.empty() ? text : failure.problem + "; " + text;
}

void print_failure(const Failure& failure) {
    print_error_line(failure_text(failure));
}

} // namespace tqzepctl
