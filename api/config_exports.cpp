// The stack's domain and station numbers in its configuration file.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "api/product_paths.h"
#include "api/result_records.h"

using namespace tqzep_api;

namespace {

constexpr char kSection[] = "LumoIP";
constexpr char kDomainKey[] = "Dom";
constexpr char kStationKey[] = "Stn";
constexpr size_t kValueSize = 512;
constexpr size_t kNumberTextSize = 32;
constexpr uint64_t kMinTextBuffer = 3; // two digits and the terminator
constexpr uint32_t kMaxDomain = 62;

// Whether a file or folder is at path, as PathFileExistsA says it, which
// would bring SHLWAPI (and with it USER32) into every host: its attributes can
// be read, with the system's box for a drive without a disk kept away.
bool path_exists(const char* path) {
    DWORD oldMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode) != FALSE;
    const DWORD attributes = GetFileAttributesA(path);
    const DWORD error = GetLastError();
    if (modeSet)
        SetThreadErrorMode(oldMode, nullptr);
    SetLastError(error);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// Builds the configuration file's path; on failure fills in the result.
bool config_path(SoftLumoIpResult* result, char (&path)[kProductPathSize]) {
    if (DWORD error = build_product_path(kConfigVariable, kConfigRelativePath, path)) {
        result->step = TQZEP_STEP_ENVIRONMENT_NOT_READ;
        result->error_code = error;
        return false;
    }
    // Both exports only ever touch an existing file: the profile functions
    // would create a missing one.
    if (!path_exists(path)) {
        result->step = TQZEP_STEP_CONFIG_FILE_MISSING;
        result->error_code = TQZEP_ERR_CONFIG_FILE_MISSING;
        return false;
    }
    return true;
}

// Copies a key's value into the caller's buffer, cut to fit.
bool read_key(SoftLumoIpResult* result, const char* path, const char* key, char* out,
              uint64_t out_size) {
    char value[kValueSize] = {};
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetPrivateProfileStringA(kSection, key, "", value, kValueSize, path);
    if (length == 0) { // missing or empty; an empty value leaves no last error
        result->step = TQZEP_STEP_KEY_NOT_READ;
        result->error_code = failure_code(ERROR_FILE_NOT_FOUND);
        return false;
    }
    size_t copied = length < out_size ? length : static_cast<size_t>(out_size - 1);
    std::memcpy(out, value, copied);
    out[copied] = '\0';
    return true;
}

} // namespace

extern "C" SoftLumoIpResult* GetTqzecConfigInformation(char* dom, uint64_t dom_size, char* stn,
                                                       uint64_t stn_size) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_GET_CONFIG);
    if (dom == nullptr || stn == nullptr) {
        result->error_code = TQZEP_ERR_NO_BUFFER;
        return result;
    }
    if (dom_size < kMinTextBuffer || stn_size < kMinTextBuffer) {
        result->error_code = TQZEP_ERR_BUFFER_TOO_SMALL;
        return result;
    }
    char path[kProductPathSize];
    if (!config_path(result, path))
        return result;
    if (!read_key(result, path, kDomainKey, dom, dom_size))
        return result;
    read_key(result, path, kStationKey, stn, stn_size);
    return result;
}

extern "C" SoftLumoIpResult* SetTqzecConfigInformation(uint32_t dom, uint32_t stn) {
    SoftLumoIpResult* result = begin_result(TQZEP_STEP_SET_CONFIG);
    if (dom > kMaxDomain) {
        result->error_code = TQZEP_ERR_DOMAIN_OUT_OF_RANGE;
        return result;
    }
    // Written as signed decimals: 4294967295 is stored as -1, as the stack reads it.
    char dom_text[kNumberTextSize];
    char stn_text[kNumberTextSize];
    std::snprintf(dom_text, sizeof dom_text, "%d", static_cast<int32_t>(dom));
    std::snprintf(stn_text, sizeof stn_text, "%d", static_cast<int32_t>(stn));
    char path[kProductPathSize];
    if (!config_path(result, path))
        return result;

    const struct {
        const char* key;
        const char* text;
    } writes[] = {{kDomainKey, dom_text}, {kStationKey, stn_text}};
    for (const auto& write : writes) {
        SetLastError(ERROR_SUCCESS);
        if (!WritePrivateProfileStringA(kSection, write.key, write.text, path)) {
            result->step = TQZEP_STEP_KEY_NOT_WRITTEN;
            result->error_code = failure_code();
            return result;
        }
    }
    return result;
}
