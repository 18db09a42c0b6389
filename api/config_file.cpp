#include "api/config_file.h"

#include <cstring>
#include <utility>

#include "TQZEPManagerLib.h"
#include "util/file_replace.h"

namespace tqzep_api {
namespace {

// A configuration file is a few lines; a larger one is not read.
constexpr LONGLONG kMaxConfigBytes = 1 << 20;

bool widen(const char* text, size_t length, std::wstring& wide) {
    // MultiByteToWideChar rejects a length of 0, so an empty string is answered here.
    if (length == 0) {
        wide.clear();
        return true;
    }
    int chars = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (chars <= 0)
        return false;
    wide.assign(static_cast<size_t>(chars), L'\0');
    return MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], chars) == chars;
}

bool missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Callers deal with kQueryFailed first, because that verdict leaves its reason in the last error
// instead.
uint64_t refusal_code(tq::PathVerdict verdict) {
    return verdict == tq::PathVerdict::kUntrustedOwner ? TQZEP_ERR_UNTRUSTED_OWNER
                                                       : TQZEP_ERR_NOT_PLAIN_FILE;
}

} // namespace

uint64_t ConfigFile::open(const char (&path)[kProductPathSize], bool write,
                          int32_t failed_open_step, int32_t& step) {
    step = TQZEP_STEP_CONFIG_FILE_MISSING;
    const size_t length = std::strlen(path);
    const size_t base_length = length - std::strlen(kConfigRelativePath);
    const size_t folder_length = std::strrchr(path, '\\') - path;
    std::wstring base, folder, file;
    if (!widen(path, base_length, base) || !widen(path, folder_length, folder) ||
        !widen(path, length, file))
        return ERROR_NO_UNICODE_TRANSLATION;
    // Both exports only ever touch an existing file: nothing is made here.
    folders_ = tq::pin_folder_chain(base, folder, false);
    if (!folders_) {
        if (folders_.verdict != tq::PathVerdict::kQueryFailed)
            return refusal_code(folders_.verdict);
        return missing(GetLastError()) ? TQZEP_ERR_CONFIG_FILE_MISSING : GetLastError();
    }
    const DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share = write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    file_ = tq::open_trusted_object(base, file, access, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL);
    if (file_) {
        name_ = file.substr(file.find_last_of(L'\\') + 1);
        return 0;
    }
    if (file_.verdict != tq::PathVerdict::kQueryFailed)
        return refusal_code(file_.verdict);
    if (missing(GetLastError()))
        return TQZEP_ERR_CONFIG_FILE_MISSING;
    step = failed_open_step;
    return GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
}

DWORD ConfigFile::read(std::string& bytes) const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.handle.get(), &size))
        return GetLastError();
    if (size.QuadPart > kMaxConfigBytes)
        return ERROR_FILE_TOO_LARGE;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    OVERLAPPED at{};
    if (!bytes.empty() &&
        !ReadFile(file_.handle.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, &at))
        return GetLastError();
    // Keeps only what was read, in case the file became shorter after its size was taken.
    bytes.resize(read);
    return 0;
}

DWORD ConfigFile::write(const std::string& bytes) {
    const tq::ReplaceOutcome replaced = tq::replace_file_in(
        folders_.last(), name_, bytes, tq::ExistingFile::kReplace, std::move(file_.handle));
    if (replaced)
        return 0;
    return replaced.error != 0 ? replaced.error : ERROR_GEN_FAILURE;
}

} // namespace tqzep_api
