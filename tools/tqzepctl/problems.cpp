/*
 * Puts failures of the library's calls into sentences that name the file, record or variable
 * concerned and, for some, what to do about it. The choice rests on the failure's code, its step
 * or both; the step says where the call stopped and can change how the code is to be read. For the
 * status area, the revision file and the configuration file, a problem with the environment
 * variable is looked for first. Nothing is printed here, the text is returned, but wording an
 * attach failure may open the area's file to learn its size.
 */
#include "problems.h"

#include <windows.h>

#include <cerrno>

#include "TQZEPManagerLib.h"
#include "code_page.h"
#include "product_files.h"
#include "shm/record_layout.h"
#include "util/path_identity.h"

namespace tqzepctl {
namespace {

constexpr char kTrialHint[] = "is the stack installed? 'tqzep-stack --install-files' writes one "
                              "for a trial";

std::string record_name(unsigned record) {
    return "record " + std::to_string(record);
}

// The backing file's size when it is shorter than the area (the library
// then fails to map it, with whatever code the mapping gives); else -1.
// Only the plain file with a trusted owner is measured: a size is never
// taken from what a link leads to.
long long short_area_size(const std::string& file) {
    // Attribute access is enough to ask for a size, and sharing read, write and delete keeps this
    // look from shutting out a stack that opens the file meanwhile.
    const tq::CheckedFile area = tq::open_trusted_object(
        wide_from_code_page(variable_value(kProfileVariable)), wide_from_code_page(file),
        FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, 0, tq::TrustScope::kArea);
    LARGE_INTEGER size{};
    // A file that cannot be opened or measured gives -1 like one of full size, so the caller falls
    // back to its general sentence.
    if (!area || !GetFileSizeEx(area.handle.get(), &size))
        return -1;
    return size.QuadPart < shm_layout::kAreaSize ? static_cast<long long>(size.QuadPart) : -1;
}

} // namespace

std::string attach_problem(const Failure& failure) {
    const std::string file = area_file();
    std::string variable = variable_problem(kProfileVariable, failure.code, file);
    // A problem with the variable wins over the wording by code, which would point the reader at
    // the file instead of the cause.
    if (!variable.empty())
        return variable;
    switch (failure.code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "status area not found: " + file + " (is the stack running?)";
    case ERROR_ACCESS_DENIED:
        return "access to the status area denied: " + file +
               " (run as an account the stack lets read it)";
    case TQZEP_ERR_FILE_NOT_OPENED:
        return "status area refused: " + file +
               " is reached through a link or has another name (see the log)";
    case TQZEP_ERR_UNTRUSTED_OWNER:
        return "status area refused: " + file +
               ", or a folder above it, is owned by another account (an administrator removes "
               "it; the log names the owner)";
    case TQZEP_ERR_ALREADY_ATTACHED:
        return "this process is attached to the status area in another mode";
    default:
        // The size is looked up only for a code not named above. The test is >= 0 and not > 0
        // because an empty file is short too, and is reported as 0 bytes.
        if (const long long size = short_area_size(file); size >= 0)
            return "status area damaged: " + file + " is " + std::to_string(size) +
                   " bytes where " + std::to_string(shm_layout::kAreaSize) +
                   " are needed (a stack that starts writes it anew)";
        return "cannot attach to the status area: " + file;
    }
}

// One sentence serves for every code; the unnamed parameter keeps the signature the same as
// attach_problem's.
std::string detach_problem(const Failure&) {
    return "cannot detach from the status area: " + area_file();
}

std::string read_problem(unsigned record, uint64_t asked, uint64_t record_size,
                         const Failure& failure) {
    const std::string name = record_name(record);
    switch (failure.code) {
    case TQZEP_ERR_SIZE_MISMATCH:
        // With record 5 holding 64 bytes and --size 32, this reads "record 5 is 64 bytes, not 32
        // (--size)".
        return name + " is " + std::to_string(record_size) + " bytes, not " +
               std::to_string(asked) + " (--size)";
    case TQZEP_ERR_CORRUPTED_RECORD:
        return name + " is damaged: its header or tail does not check";
    case ERROR_LOCK_VIOLATION:
        return name + " is locked by another process for longer than a read waits (50 ms); "
                      "try again";
    case TQZEP_ERR_NO_PERMISSION:
        return "no permission to read " + name;
    case TQZEP_ERR_NOT_ATTACHED:
        return name + " not read: not attached to the status area";
    case TQZEP_ERR_INVALID_ARGUMENT:
        return name + " is not in the status area (0 to 127)";
    default:
        return name + " cannot be read";
    }
}

std::string revision_problem(const Failure& failure) {
    const std::string file = revision_file();
    std::string variable = variable_problem(kProgramFilesVariable, failure.code, file);
    if (!variable.empty())
        return variable;
    if (failure.step == TQZEP_STEP_ENVIRONMENT_NOT_READ)
        return std::string(kProgramFilesVariable) + " cannot be read";
    // The step has to be tested before the code is compared with errno values, since the same
    // number can mean different things: EACCES is 13, while Windows' access denied is 5.
    if (failure.step == TQZEP_STEP_REVISION_FILE_NOT_OPENED) {
        // The code is the C runtime's error number here.
        if (failure.code == ENOENT)
            return "revision file not found: " + file + " (" + kTrialHint + ")";
        if (failure.code == EACCES)
            return "revision file cannot be read: " + file + " (access denied)";
        return "revision file cannot be opened: " + file;
    }
    return "revision not read from " + file;
}

namespace {

// What the two configuration exports share: the variable and the file.
std::string config_file_problem(const Failure& failure, const std::string& file) {
    std::string variable = variable_problem(kProfileVariable, failure.code, file);
    if (!variable.empty())
        return variable;
    if (failure.step == TQZEP_STEP_ENVIRONMENT_NOT_READ)
        return std::string(kProfileVariable) + " cannot be read";
    // This step covers a refused file as well as an absent one, so the two refusal codes are
    // tested before "not found" is said.
    if (failure.step == TQZEP_STEP_CONFIG_FILE_MISSING) {
        // Refused files are used by neither export; an administrator removes them.
        if (failure.code == TQZEP_ERR_NOT_PLAIN_FILE)
            return "configuration file refused: " + file +
                   " (a link, or another name of another file)";
        if (failure.code == TQZEP_ERR_UNTRUSTED_OWNER)
            return "configuration file refused: " + file +
                   " (another account owns it or a "
                   "folder above it)";
        return "configuration file not found: " + file + " (" + kTrialHint + ")";
    }
    // Empty means that no shared cause applies, and the caller goes on with its own steps.
    return std::string();
}

} // namespace

std::string config_get_problem(const Failure& failure, bool domain_read) {
    const std::string file = config_file();
    std::string common = config_file_problem(failure, file);
    if (!common.empty())
        return common;
    // domain_read picks the key to name: true means Dom was read, so Stn is the one at fault;
    // false names Dom.
    if (failure.step == TQZEP_STEP_KEY_NOT_READ)
        return std::string(domain_read ? "Stn" : "Dom") + " not found in [LumoIP] of " + file +
               " (missing or empty; 'tqzepctl config set DOM STN' writes both)";
    return "Dom and Stn not read from " + file;
}

std::string config_set_problem(const Failure& failure) {
    const std::string file = config_file();
    std::string common = config_file_problem(failure, file);
    if (!common.empty())
        return common;
    if (failure.step == TQZEP_STEP_KEY_NOT_WRITTEN)
        return "Dom and Stn cannot be written to [LumoIP] of " + file;
    // This cause is told by the code alone, so it is tested whatever other step the failure
    // carries.
    if (failure.code == TQZEP_ERR_DOMAIN_OUT_OF_RANGE)
        return "DOM is above 62";
    return "Dom and Stn not written to " + file;
}

} // namespace tqzepctl
