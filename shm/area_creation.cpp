// The writer side: a fresh backing file with its access rights, the shared
// mapping with its own descriptor, a writable view and the default records.
#include "shm/area_creation.h"

#include <sddl.h>

#include <cwchar>
#include <string>

#include "shm/area_path.h"
#include "shm/attachment_state.h"
#include "shm/mapping_takeover.h"
#include "shm/named_mapping.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"
#include "shm/stack_claim.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

namespace {

// Creation reports under its public name, also from its helpers.
constexpr char kFunction[] = "initialize_softlumoip_info_area";
#define CREATE_REPORT(level, high, low, ...)                                                       \
    SHM_REPORT_AT(kFunction, __LINE__, level, high, low, __VA_ARGS__)

const UserAccessInfoForC kStackFileRights[] = {
    {L"SYSTEM", kAreaFileWriteRights},        {L"Administrators", kAreaFileWriteRights},
    {L"LMO_ZEP_MNGIF", kAreaFileWriteRights}, {L"LMO_ALL", kAreaFileReadRights},
    {L"Users", kAreaFileReadRights},          {L"", 0},
};

const SetDaclTbl kStackMappingRights[] = {
    {L"SYSTEM", kAreaMappingWriteRights},        {L"Administrators", kAreaMappingWriteRights},
    {L"LMO_ZEP_MNGIF", kAreaMappingWriteRights}, {L"LMO_ALL", kAreaMappingReadRights},
    {L"Users", kAreaMappingReadRights},          {L"", 0},
};

const AreaAccountTables kStackAccounts = {kStackFileRights, kStackMappingRights};

// Steps 1 to 5: the data folder (created) and the backing file's path. Each
// folder from the profile folder down is made, or found, as a plain folder;
// one that is a link, or reached through one, stops the creation before
// anything is made in it.
bool prepare_backing_file_path(AreaLocation& where) {
    if (!area_data_folder(kFunction, "GetEnvironmentVariable failed", where))
        return false;
    tq::PathVerdict verdict = tq::create_plain_folder_chain(where.base(), where.path);
    if (verdict == tq::PathVerdict::kQueryFailed) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CreateDirectory failed");
        return false;
    }
    if (verdict != tq::PathVerdict::kPlain) {
        report_not_plain(kFunction, __LINE__, "The data folder is not a plain folder", where.path,
                         verdict);
        return false;
    }
    return append_backing_file_name(kFunction, where);
}

constexpr char kMappedFileUsed[] = "File has been mapped by another process. It is used "
                                   "without truncation";

// Moves the backing file's end. A file that another process keeps mapped
// cannot be cut; where mapped_is_usable, it is used as it is.
bool set_backing_file_end(LONGLONG end_of_file, bool mapped_is_usable) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = end_of_file;
    if (SetFileInformationByHandle(g_shm.shm_file, FileEndOfFileInfo, &end, sizeof end))
        return true;
    if (GetLastError() == ERROR_USER_MAPPED_FILE && mapped_is_usable) {
        CREATE_REPORT(kLevelInformation, shm_code::kNotice, ERROR_USER_MAPPED_FILE, "%s",
                      kMappedFileUsed);
        return true;
    }
    CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                  "SetFileInformationByHandle failed");
    return false;
}

// The backing file at the area's size, which the lock of all records covers.
// A mapping made anew sizes it; one taken over or a file used as it was may
// have left it otherwise. A longer file that another process keeps mapped
// cannot be cut: the area is its first bytes, and the lock of all records
// spans the whole file.
bool fit_backing_file() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(g_shm.shm_file, &size)) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "GetFileSizeEx failed");
        return false;
    }
    if (size.QuadPart == shm_layout::kAreaSize)
        return true;
    return set_backing_file_end(shm_layout::kAreaSize, size.QuadPart > shm_layout::kAreaSize);
}

// Rights of the backing file from the moment it exists until the grant gives
// the stack's accounts theirs: only SYSTEM, Administrators and this process's
// user may open it, and its DACL takes nothing from the folder above it,
// which another account may have made. A file whose grant fails keeps them.
constexpr wchar_t kCreationDacl[] = L"D:P(A;;0x0013019F;;;SY)(A;;0x0013019F;;;BA)";
constexpr wchar_t kCreationUserAceStart[] = L"(A;;0x0013019F;;;"; // the user's SID, then ")"
static_assert(kAreaFileWriteRights == 0x0013019F, "the creation's rights are the writers'");

bool creation_security(tq::UniqueLocal& descriptor) {
    PSID user = nullptr;
    if (!GetProcessSID(&user)) {
        CREATE_REPORT(kLevelError, shm_code::kOwnError, GetLastError(), "GetProcessSID failed");
        return false;
    }
    LPWSTR userText = nullptr;
    BOOL converted = ConvertSidToStringSidW(user, &userText);
    DWORD error = GetLastError();
    ReleaseProcessSID(user);
    tq::UniqueLocal userTextOwner(converted ? userText : nullptr);
    if (!converted) {
        SetLastError(error);
        CREATE_REPORT(kLevelError, shm_code::kSysError, error, "ConvertSidToStringSid failed");
        return false;
    }
    const std::wstring sddl = std::wstring(kCreationDacl) + kCreationUserAceStart + userText + L")";
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                              nullptr)) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                      "ConvertStringSecurityDescriptorToSecurityDescriptor failed");
        return false;
    }
    descriptor.reset(made);
    return true;
}

// Step 6: the backing file into shm_file, opened without truncation (a new
// one with the creation's rights given to the create call itself) and kept
// only when it is the plain file its path names. Held without delete
// sharing, it keeps its name while it is open: the grant below, which writes
// by path, reaches this file.
bool open_backing_file(const AreaLocation& where) {
    tq::UniqueLocal descriptor;
    if (!creation_security(descriptor))
        return false;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    HANDLE file = open_plain_backing_file(kFunction, where, GENERIC_READ | GENERIC_WRITE, &security,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    g_shm.shm_file = file;
    return true;
}

// A fresh backing file: the opened one emptied, as CREATE_ALWAYS would have
// done before it could be checked. One that another process keeps mapped (a
// tool attached across a restart of the stack) cannot be emptied: it is used
// as it is, and the defaults overwrite it.
bool empty_backing_file() {
    return set_backing_file_end(0, true);
}

// Step 9: the shared mapping into shm_mapping. One that outlived its stack is
// taken over when a trusted account made it over this backing file; any other
// is refused and closed.
bool create_shared_mapping(SecPrmSt* params) {
    NamedMapping shared = create_named_mapping(g_shm.shm_file, get_security_attributes(params),
                                               PAGE_READWRITE | SEC_COMMIT,
                                               shm_layout::kSharedMappingName, kTakeOverAccess);
    if (shared.handle != nullptr && shared.existed &&
        !take_over_shared_mapping(kFunction, shared.handle, g_shm.shm_file, params)) {
        DWORD refusal = GetLastError();
        close_if_valid(shared.handle);
        shared.handle = nullptr;
        SetLastError(refusal);
    }
    if (shared.handle == nullptr) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CreateFileMapping failed");
        return false;
    }
    g_shm.shm_mapping = shared.handle; // closed with the file if the size cannot be set
    return fit_backing_file();
}

bool grant_file_rights(const wchar_t* path, const UserAccessInfoForC* rights) {
    FileInfoForC file{};
    file.type = kSecurityTypeFile;
    wcsncpy_s(file.path, kSecurityNameChars, path, _TRUNCATE);
    return setSecurityForC(file, rights) != E_FAIL; // any other result counts as success
}

} // namespace

const AreaAccountTables& stack_area_accounts() {
    return kStackAccounts;
}

int initialize_softlumoip_info_area() {
    return initialize_softlumoip_info_area_for(kStackAccounts);
}

int initialize_softlumoip_info_area_for(const AreaAccountTables& accounts) {
    using shm_code::kOwnError;
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    // Creating again over a live attachment would drop its handles and view:
    // a creator detaches first.
    if (g_shm.shm_base != nullptr || g_shm.shm_file != nullptr || g_shm.shm_mapping != nullptr) {
        SetLastError(kShmErrAlreadyAttached);
        CREATE_REPORT(kLevelError, kOwnError, kShmErrAlreadyAttached,
                      "A shared memory has been attached or opened already. access_mode=%d",
                      g_shm.shm_access_mode);
        return 0;
    }
    AreaLocation where;
    if (!prepare_backing_file_path(where))
        return 0;
    // A running stack keeps its area: nothing of it is touched before this.
    if (!take_stack_claim(kFunction))
        return 0;
    if (!open_backing_file(where) || !empty_backing_file()) {
        close_area_handles();
        return 0;
    }

    if (!grant_file_rights(where.path, accounts.file_rights)) {
        CREATE_REPORT(kLevelError, kOwnError, GetLastError(),
                      "Could not grant access right to a file");
        close_area_handles();
        return 0;
    }
    SecPrmSt params{};
    if (!generate_security_parameters(&params, accounts.mapping_rights)) {
        CREATE_REPORT(kLevelError, kOwnError, GetLastError(),
                      "generate_security_parameters failed");
        close_area_handles();
        return 0;
    }

    bool ready = false;
    if (create_shared_mapping(&params)) {
        if (!set_default_value_shm()) {
            CREATE_REPORT(kLevelError, kOwnError, GetLastError(), "set_default_value_shm failed");
        } else if (publish_stack_process(kFunction, accounts.mapping_rights)) {
            ready = true;
            CREATE_REPORT(kLevelInformation, shm_code::kNotice, 0,
                          "A shared memory for providing information is ready");
        }
    }
    if (!after_proc_security_parameters(&params)) {
        CREATE_REPORT(kLevelError, kOwnError, GetLastError(),
                      "after_proc_security_parameters failed");
        ready = false;
    }
    if (ready)
        return 1;
    close_area_handles(); // a view mapped by the defaults step stays until detached
    return 0;
}

int set_default_value_shm() {
    using shm_code::kOwnError;
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (!attach_softlumoip_info_area_writable()) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not be attached to a shared memory(writable)");
        return 0;
    }
    if (!write_default_value()) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(), "Could not write default value");
        return 0;
    }
    return 1;
}

int write_default_value() {
    using shm_code::kOwnError;
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (!can_access_shm(kAccessWritable)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Cannot access to a shared memory (writable)");
        return 0;
    }
    constexpr uint32_t kAllRecordsLockTime = 100;
    if (!shm_lock_file(kLockAllRecords, 0, kAllRecordsLockTime)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) // a reader may hold a lock for ever
            return write_default_records_past_locks();
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not lock a shared memory (all records)");
        return 0;
    }
    shm_layout::write_default_records(g_shm.shm_base);
    if (!shm_unlock_file(kLockAllRecords, 0)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not unlock a shared memory (all)");
        fatal_termination();
    }
    return 1;
}
