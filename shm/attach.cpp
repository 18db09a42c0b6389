// Opening, mapping and releasing the status area.
#include "shm/area_path.h"
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/named_mapping.h"
#include "shm/shm_report.h"

namespace {

struct AccessValues {
    DWORD file_access;
    DWORD mapping_access;
    DWORD view_access;
};

constexpr DWORD kWritableMappingAccess = FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL | DELETE;
static_assert(kWritableMappingAccess == 0x00030006, "writable mapping access");
constexpr DWORD kAreaFileFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED;

// The steps below report under the operation they belong to.
constexpr char kMapView[] = "map_view_of_file_object";
#define MAP_VIEW_REPORT(level, high, low, ...)                                                     \
    SHM_REPORT_AT(kMapView, __LINE__, level, high, low, __VA_ARGS__)

bool access_values_of(uint16_t mode, AccessValues& values) {
    switch (mode) {
    case kAccessReadOnly:
        values = {GENERIC_READ, FILE_MAP_READ, FILE_MAP_READ};
        return true;
    case kAccessWritable:
        values = {GENERIC_READ | GENERIC_WRITE, kWritableMappingAccess, FILE_MAP_WRITE};
        return true;
    default:
        return false;
    }
}

// Drops both handles after a failed attach; the failure's last error stays.
int abandon_attach() {
    close_area_handles();
    g_shm.shm_base = nullptr;
    return 0;
}

bool open_backing_file(const wchar_t* path, const AccessValues& values) {
    if (g_shm.shm_file != nullptr) {
        MAP_VIEW_REPORT(kLevelInformation, shm_code::kNotice, kShmErrAlreadyAttached,
                        "File has opened already");
        return true;
    }
    HANDLE file = CreateFileW(path, values.file_access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, kAreaFileFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        MAP_VIEW_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CreateFile failed");
        return false;
    }
    g_shm.shm_file = file;
    return true;
}

bool open_mapping(uint16_t mode, const AccessValues& values) {
    if (g_shm.shm_mapping != nullptr) {
        MAP_VIEW_REPORT(kLevelInformation, shm_code::kNotice, kShmErrAlreadyAttached,
                        "Mapping object has opened already");
        return true;
    }
    HANDLE mapping = OpenFileMappingW(values.mapping_access, FALSE, shm_layout::kSharedMappingName);
    if (mapping != nullptr) {
        g_shm.shm_mapping = mapping;
        return true;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND || mode != kAccessReadOnly) {
        MAP_VIEW_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "OpenFileMapping failed");
        return false;
    }
    mapping = create_temp_file_mapping_object();
    if (mapping == nullptr) {
        MAP_VIEW_REPORT(kLevelError, shm_code::kOwnError, GetLastError(),
                        "create_temp_file_mapping_object failed");
        return false;
    }
    g_shm.shm_mapping = mapping;
    return true;
}

// The read-only and the writable attach differ only in mode and texts.
struct AttachKind {
    uint16_t mode;
    const char* failed;
    const char* attached;
};

constexpr AttachKind kReadOnlyAttach = {kAccessReadOnly,
                                        "map_view_of_file_object failed (readonly)",
                                        "Success in attachment to a shared memory (readonly)"};
constexpr AttachKind kWritableAttach = {kAccessWritable,
                                        "map_view_of_file_object failed (writable)",
                                        "Success in attachment to a shared memory (writable)"};

int attach_in_mode(const char* fn, const AttachKind& kind) {
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (!map_view_of_file_object(kind.mode)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, GetLastError(), "%s",
                      kind.failed);
        return 0;
    }
    g_shm.shm_access_mode = kind.mode;
    SHM_REPORT_AT(fn, __LINE__, kLevelInformation, shm_code::kSuccess, 0, "%s", kind.attached);
    return 1;
}

} // namespace

int map_view_of_file_object(uint16_t access_mode) {
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    AccessValues values;
    if (!access_values_of(access_mode, values))
        return SHM_REJECT("Invalid argument. access_mode=%d", access_mode);
    if (g_shm.shm_base != nullptr) {
        if (access_mode == g_shm.shm_access_mode) {
            SHM_REPORT(kLevelInformation, shm_code::kNotice, kShmErrAlreadyAttached,
                       "Already attached to a shared memory");
            return 1;
        }
        SetLastError(kShmErrAlreadyAttached);
        SHM_REPORT(kLevelError, shm_code::kOwnError, kShmErrAlreadyAttached,
                   "Already attached to a shared memory. But access mode was inconsistent. "
                   "current=%d expected=%d",
                   g_shm.shm_access_mode, access_mode);
        return 0;
    }
    AreaPath path;
    if (!area_data_folder(kMapView, "ExpandEnvironmentStrings failed", path) ||
        !append_backing_file_name(kMapView, path))
        return 0;
    if (!open_backing_file(path, values))
        return abandon_attach();
    if (!open_mapping(access_mode, values))
        return abandon_attach();
    void* view = MapViewOfFile(g_shm.shm_mapping, values.view_access, 0, 0, shm_layout::kAreaSize);
    if (view == nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "MapViewOfFile failed");
        return abandon_attach();
    }
    g_shm.shm_base = static_cast<uint8_t*>(view);
    fill_record_table();
    return 1;
}

HANDLE create_temp_file_mapping_object() {
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (g_shm.shm_file == nullptr) {
        SHM_REJECT("Invalid argument. hFile=null");
        return nullptr;
    }
    PSID sid = nullptr;
    if (!GetProcessSID(&sid)) {
        SHM_REPORT(kLevelError, shm_code::kOwnError, GetLastError(), "GetProcessSID failed");
        return nullptr;
    }
    SecPrmSt params{};
    const SetDaclSidTbl table[] = {{sid, FILE_MAP_READ}, {nullptr, 0}};
    if (!generate_security_parameters_from_sid(&params, table)) {
        DWORD error = GetLastError();
        SHM_REPORT(kLevelError, shm_code::kOwnError, error, "generate_security_parameters failed");
        ReleaseProcessSID(sid);
        SetLastError(error);
        return nullptr;
    }
    ReleaseProcessSID(sid); // the ACL holds its own copy
    // Another reader's mapping of that name maps the same file: it is used as well.
    HANDLE mapping = create_named_mapping(g_shm.shm_file, get_security_attributes(&params),
                                          PAGE_READONLY | SEC_COMMIT,
                                          shm_layout::kFallbackMappingName, FILE_MAP_READ)
                         .handle;
    DWORD mappingError = GetLastError();
    if (mapping == nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, mappingError, "CreateFileMapping failed");
    } else {
        SHM_REPORT(kLevelInformation, shm_code::kNotice, 0,
                   "Success in creating temporary file mapping object");
    }
    if (!after_proc_security_parameters(&params)) {
        SHM_REPORT(kLevelError, shm_code::kOwnError, GetLastError(),
                   "after_proc_security_parameters failed");
        DWORD error = GetLastError();
        close_if_valid(mapping);
        SetLastError(error);
        return nullptr;
    }
    SetLastError(mappingError);
    return mapping;
}

int attach_softlumoip_info_area_readonly() {
    return attach_in_mode(__func__, kReadOnlyAttach);
}

int attach_softlumoip_info_area_writable() {
    return attach_in_mode(__func__, kWritableAttach);
}

int detach_softlumoip_info_area() {
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (g_shm.shm_base == nullptr) {
        SHM_REPORT(kLevelInformation, shm_code::kSuccess, 0,
                   "Already detached from a shared memory");
        return 1;
    }
    if (!UnmapViewOfFile(g_shm.shm_base)) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "UnmapViewOfFile failed");
        return 0;
    }
    g_shm.shm_base = nullptr;
    g_shm.shm_access_mode = kAccessNone;
    if (g_shm.shm_file != nullptr && !FlushFileBuffers(g_shm.shm_file)) {
        // Always so for a read-only handle.
        SHM_REPORT(kLevelWarning, shm_code::kSysWarning, GetLastError(), "FlushFileBuffers failed");
    }
    close_area_handles();
    SHM_REPORT(kLevelInformation, shm_code::kSuccess, 0,
               "Success in detachment from a shared memory");
    return 1;
}
