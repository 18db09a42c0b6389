// The stack's domain and station numbers in its configuration file.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include <string>

#include "api/config_file.h"
#include "api/product_paths.h"
#include "api/profile_text.h"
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

// Builds the configuration file's path and opens it; on failure fills in
// the result. Nothing but a plain file with a trusted owner is used, and only
// an existing one: the file is never made here.
bool open_config(SoftLumoIpResult* result, bool write, int32_t failed_open_step,
                 ConfigFile& config) {
    char path[kProductPathSize];
    if (DWORD error = build_product_path(kConfigVariable, kConfigRelativePath, path)) {
        result->step = TQZEP_STEP_ENVIRONMENT_NOT_READ;
        result->error_code = error;
        return false;
    }
    int32_t step = result->step;
    if (uint64_t error = config.open(path, write, failed_open_step, step)) {
        result->step = step;
        result->error_code = error;
        return false;
    }
    return true;
}

// The file's text; on failure fills in the result at step.
bool read_config(SoftLumoIpResult* result, const ConfigFile& config, int32_t step,
                 std::string& bytes) {
    if (DWORD error = config.read(bytes)) {
        result->step = step;
        result->error_code = error;
        return false;
    }
    return true;
}

// Copies a key's value into the caller's buffer, cut to fit.
bool read_key(SoftLumoIpResult* result, const ProfileText& text, const char* key, char* out,
              uint64_t out_size) {
    std::string value;
    if (!text.get(kSection, key, value) || value.empty()) {
        result->step = TQZEP_STEP_KEY_NOT_READ;
        result->error_code = ERROR_FILE_NOT_FOUND;
        return false;
    }
    if (value.size() >= kValueSize) // as the profile functions' 512-byte buffer holds it
        value.resize(kValueSize - 1);
    size_t copied = value.size() < out_size ? value.size() : static_cast<size_t>(out_size - 1);
    std::memcpy(out, value.data(), copied);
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
    ConfigFile config;
    std::string bytes;
    if (!open_config(result, false, TQZEP_STEP_KEY_NOT_READ, config) ||
        !read_config(result, config, TQZEP_STEP_KEY_NOT_READ, bytes))
        return result;
    const ProfileText text(std::move(bytes));
    if (!read_key(result, text, kDomainKey, dom, dom_size))
        return result;
    read_key(result, text, kStationKey, stn, stn_size);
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
    // Both keys are written in one rewrite of the checked file, which keeps
    // every other byte of it.
    ConfigFile config;
    std::string bytes;
    if (!open_config(result, true, TQZEP_STEP_KEY_NOT_WRITTEN, config) ||
        !read_config(result, config, TQZEP_STEP_KEY_NOT_WRITTEN, bytes))
        return result;
    ProfileText text(std::move(bytes));
    text.set(kSection, kDomainKey, dom_text);
    text.set(kSection, kStationKey, stn_text);
    if (DWORD error = config.write(text.bytes())) {
        result->step = TQZEP_STEP_KEY_NOT_WRITTEN;
        result->error_code = error;
    }
    return result;
}
