// The writer side: a fresh backing file with its access rights, the shared
// mapping with its own descriptor, a writable view and the default records.
#include "shm/area_creation.h"

#include <imagehlp.h>

#include <cstdlib>
#include <cwchar>

#include "shm/attachment_state.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"

namespace {

// Creation reports under its public name, also from its helpers.
constexpr char kFunction[] = "initialize_softlumoip_info_area";
#define CREATE_REPORT(level, high, low, ...) SHM_REPORT_AT(kFunction, __LINE__, level, high, low, __VA_ARGS__)

const UserAccessInfoForC kStackFileRights[] = {
    {L"SYSTEM", kAreaFileWriteRights},
    {L"Administrators", kAreaFileWriteRights},
    {L"LMO_ZEP_MNGIF", kAreaFileWriteRights},
    {L"LMO_ALL", kAreaFileReadRights},
    {L"Users", kAreaFileReadRights},
    {L"", 0},
};

const SetDaclTbl kStackMappingRights[] = {
    {L"SYSTEM", kAreaMappingWriteRights},
    {L"Administrators", kAreaMappingWriteRights},
    {L"LMO_ZEP_MNGIF", kAreaMappingWriteRights},
    {L"LMO_ALL", kAreaMappingReadRights},
    {L"Users", kAreaMappingReadRights},
    {L"", 0},
};

const AreaAccountTables kStackAccounts = {kStackFileRights, kStackMappingRights};

// Steps 1 to 5: the data folder (created) and the backing file's path.
bool prepare_backing_file_path(wchar_t (&path)[shm_layout::kPathChars]) {
    using shm_code::kSysError;
    DWORD chars = ExpandEnvironmentStringsW(shm_layout::kProfileVariable, path, shm_layout::kPathChars);
    if (chars == 0 || chars > shm_layout::kPathChars) {
        if (chars != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "GetEnvironmentVariable failed");
        return false;
    }
    errno_t error = wcsncat_s(path, shm_layout::kPathChars, shm_layout::kDataFolder, _TRUNCATE);
    if (error != 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE); // a cut path leaves no system error
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "wcsncat_s failed. errno=0x%X", static_cast<unsigned>(error));
        return false;
    }
    char folder[shm_layout::kPathChars];
    size_t converted = 0;
    error = wcstombs_s(&converted, folder, sizeof folder, path, _TRUNCATE);
    if (error != 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "wcstombs_s failed. errno=0x%X", static_cast<unsigned>(error));
        return false;
    }
    if (!MakeSureDirectoryPathExists(folder)) {
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "MakeSureDirectoryPathExists failed");
        return false;
    }
    error = wcsncat_s(path, shm_layout::kPathChars, shm_layout::kBackingFileName, _TRUNCATE);
    if (error != 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "wcsncat_s failed. errno=0x%X", static_cast<unsigned>(error));
        return false;
    }
    return true;
}

bool grant_file_rights(const wchar_t* path, const UserAccessInfoForC* rights) {
    FileInfoForC file{};
    file.type = kSecurityTypeFile;
    wcsncpy_s(file.path, kSecurityNameChars, path, _TRUNCATE);
    return setSecurityForC(file, rights) != E_FAIL; // any other result counts as success
}

} // namespace

const AreaAccountTables& stack_area_accounts() { return kStackAccounts; }

int initialize_softlumoip_info_area() { return initialize_softlumoip_info_area_for(kStackAccounts); }

int initialize_softlumoip_info_area_for(const AreaAccountTables& accounts) {
    using shm_code::kOwnError;
    using shm_code::kSysError;
    // Creating again over a live attachment would drop its handles and view:
    // a creator detaches first.
    if (g_shm.shm_base != nullptr || g_shm.shm_file != nullptr || g_shm.shm_mapping != nullptr) {
        SetLastError(kShmErrAlreadyAttached);
        CREATE_REPORT(kLevelError, kOwnError,
                      kShmErrAlreadyAttached,
                      "A shared memory has been attached or opened already. access_mode=%d",
                      g_shm.shm_access_mode);
        return 0;
    }
    wchar_t path[shm_layout::kPathChars];
    if (!prepare_backing_file_path(path)) return 0;

    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "CreateFile failed");
        return 0;
    }
    g_shm.shm_file = file;

    if (!grant_file_rights(path, accounts.file_rights)) {
        CREATE_REPORT(kLevelError, kOwnError,
                      GetLastError(), "Could not grant access right to a file");
        close_area_handles();
        return 0;
    }
    SecPrmSt params{};
    if (!generate_security_parameters(&params, accounts.mapping_rights)) {
        CREATE_REPORT(kLevelError, kOwnError,
                      GetLastError(), "generate_security_parameters failed");
        close_area_handles();
        return 0;
    }

    bool ready = false;
    HANDLE mapping = CreateFileMappingW(g_shm.shm_file, get_security_attributes(&params),
                                        PAGE_READWRITE | SEC_COMMIT, 0, shm_layout::kAreaSize,
                                        shm_layout::kSharedMappingName);
    if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another creator's area: it keeps that creator's descriptor, not the one
        // just built, and its records are not ours to reset. Leave it alone.
        close_if_valid(mapping);
        mapping = nullptr;
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    if (mapping == nullptr) {
        CREATE_REPORT(kLevelError, kSysError,
                      GetLastError(), "CreateFileMapping failed");
    } else {
        g_shm.shm_mapping = mapping;
        if (!set_default_value_shm()) {
            CREATE_REPORT(kLevelError, kOwnError,
                          GetLastError(), "set_default_value_shm failed");
        } else {
            ready = true;
            CREATE_REPORT(kLevelInformation,
                          shm_code::kNotice, 0, "A shared memory for providing information is ready");
        }
    }
    if (!after_proc_security_parameters(&params)) {
        CREATE_REPORT(kLevelError, kOwnError,
                      GetLastError(), "after_proc_security_parameters failed");
        ready = false;
    }
    if (ready) return 1;
    close_area_handles(); // a view mapped by the defaults step stays until detached
    return 0;
}

int set_default_value_shm() {
    using shm_code::kOwnError;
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
    if (!can_access_shm(kAccessWritable)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(), "Cannot access to a shared memory (writable)");
        return 0;
    }
    constexpr uint32_t kAllRecordsLockTime = 100;
    if (!shm_lock_file(kLockAllRecords, 0, kAllRecordsLockTime)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(), "Could not lock a shared memory (all records)");
        return 0;
    }
    shm_layout::write_default_records(g_shm.shm_base);
    if (!shm_unlock_file(kLockAllRecords, 0)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(), "Could not unlock a shared memory (all)");
        fatal_termination();
    }
    return 1;
}
