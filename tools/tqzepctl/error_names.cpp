#include "error_names.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "TQZEPManagerLib.h"

namespace tqzepctl {
namespace {

// The code is 64 bits wide like Failure::code, so the library's own codes and the system's compare
// without narrowing.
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
};

} // namespace

const char* error_name(uint64_t code, int32_t step) {
    if (step == TQZEP_STEP_REVISION_FILE_NOT_OPENED)
        return std::strerror(static_cast<int>(code));
    for (const ErrorName& entry : kErrorNames)
        if (entry.code == code)
            return entry.name;
    return "unknown";
}

std::string code_hex(uint64_t code) {
    // The longest result is "0x", 16 digits and the ending zero, 19 characters in all. The width
    // of 8 is a minimum: 5 gives "0x00000005", and a wider code keeps all its digits.
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(code));
    return text;
}

std::string failure_text(const Failure& failure) {
    return "error " + code_hex(failure.code) + " (" + error_name(failure.code, failure.step) +
           ") at step " + std::to_string(failure.step);
}

void print_failure(const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure_text(failure).c_str());
}

} // namespace tqzepctl
