// Opening, mapping and releasing the status area.
#include <string>
#include <utility>

#include "shm/area_path.h"
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/mapping_takeover.h"
#include "shm/named_mapping.h"
#include "shm/shm_report.h"

namespace {

struct AccessValues {
    DWORD file_access;
    DWORD mapping_access;
    DWORD view_access;
    DWORD protection; // of a mapping this process makes of the file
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
        values = {GENERIC_READ, FILE_MAP_READ, FILE_MAP_READ, PAGE_READONLY};
        return true;
    case kAccessWritable:
        values = {GENERIC_READ | GENERIC_WRITE, kWritableMappingAccess, FILE_MAP_WRITE,
                  PAGE_READWRITE};
        return true;
    default:
        return false;
    }
}

// Drops both handles after a failed attach; the failure's last error stays.
int abandon_attach() {
    close_area_handles();
    g_shm.shm_base.reset();
    return 0;
}

// The backing file, refused when it is reached through a link or has another
// name: a reader shows no values of a file someone planted in its place.
bool open_backing_file(const AreaLocation& where, const AccessValues& values) {
    if (g_shm.shm_file) {
        MAP_VIEW_REPORT(kLevelInformation, shm_code::kNotice, kShmErrAlreadyAttached,
                        "File has opened already");
        return true;
    }
    tq::UniqueFile file = open_plain_backing_file(kMapView, where, values.file_access, nullptr,
                                                  OPEN_EXISTING, kAreaFileFlags);
    if (!file)
        return false;
    g_shm.shm_file.reset(file.release());
    return true;
}

// A mapping of the backing file of this process's own, without a name: what a
// reader uses when the object under one of the area's names is not the
// area's. Every mapping of one file shows the same bytes, so the values are
// the file's, live as the stack writes them. The warning names the object
// and its owner.
AreaHandle map_backing_file_privately(const char* fn, DWORD protection, const wchar_t* name,
                                      const char* why, const std::string& owner, DWORD reason) {
    SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kOwnWarning, reason,
                  "%s. The backing file is mapped privately. name=%ls owner=%s", why, name,
                  owner.c_str());
    return AreaHandle(CreateFileMappingW(g_shm.shm_file.get(), nullptr, protection | SEC_COMMIT, 0,
                                         shm_layout::kAreaSize, nullptr));
}

// Under name an object of another kind than a mapping, which any user may
// make under "Global\": it keeps nothing from reading the file.
AreaHandle map_privately_past_other_kind(const char* fn, DWORD protection, const wchar_t* name) {
    const OtherKindHolder holder = describe_other_kind_holder(fn, name);
    return map_backing_file_privately(fn, protection, name, holder.why.c_str(), holder.owner,
                                      ERROR_INVALID_HANDLE);
}

// An object opened or found under name: kept when it is the area's (a trusted
// owner's, over this backing file), otherwise closed and replaced by a
// private mapping. Null only when the private mapping fails.
AreaHandle area_mapping_or_private(const char* fn, AreaHandle mapping, const wchar_t* name,
                                   DWORD protection) {
    MappingCheck check;
    const char* why = "Mapping object could not be checked";
    if (check_area_mapping(fn, mapping.get(), g_shm.shm_file.get(), check)) {
        if (check.origin == MappingOrigin::kArea)
            return mapping;
        why = mapping_origin_text(check.origin);
    }
    mapping.reset();
    return map_backing_file_privately(fn, protection, name, why,
                                      check.owner.empty() ? "unknown" : check.owner,
                                      ERROR_ALREADY_EXISTS);
}

// The shared mapping with the mode's access, and READ_CONTROL to tell its
// owner where the object's DACL grants it (the stack's grants readers
// FILE_MAP_READ only: their owner check then finds no owner to trust).
AreaHandle open_shared_mapping(const AccessValues& values) {
    AreaHandle mapping(OpenFileMappingW(values.mapping_access | READ_CONTROL, FALSE,
                                        shm_layout::kSharedMappingName));
    if (!mapping && GetLastError() == ERROR_ACCESS_DENIED)
        mapping.reset(
            OpenFileMappingW(values.mapping_access, FALSE, shm_layout::kSharedMappingName));
    return mapping;
}

bool open_mapping(uint16_t mode, const AccessValues& values) {
    if (g_shm.shm_mapping) {
        MAP_VIEW_REPORT(kLevelInformation, shm_code::kNotice, kShmErrAlreadyAttached,
                        "Mapping object has opened already");
        return true;
    }
    AreaHandle mapping = open_shared_mapping(values);
    const DWORD openError = GetLastError();
    // An object under the name that refuses this process is not the area's
    // either, nor one of another kind.
    if (mapping || openError == ERROR_ACCESS_DENIED || openError == ERROR_INVALID_HANDLE) {
        if (mapping)
            mapping = area_mapping_or_private(kMapView, std::move(mapping),
                                              shm_layout::kSharedMappingName, values.protection);
        else if (openError == ERROR_INVALID_HANDLE)
            mapping = map_privately_past_other_kind(kMapView, values.protection,
                                                    shm_layout::kSharedMappingName);
        else
            mapping = map_backing_file_privately(
                kMapView, values.protection, shm_layout::kSharedMappingName,
                "Mapping object cannot be opened", "unknown", ERROR_ACCESS_DENIED);
        if (!mapping) {
            MAP_VIEW_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                            "CreateFileMapping failed");
            return false;
        }
        g_shm.shm_mapping = std::move(mapping);
        return true;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND || mode != kAccessReadOnly) {
        MAP_VIEW_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "OpenFileMapping failed");
        return false;
    }
    mapping.reset(create_temp_file_mapping_object());
    if (!mapping) {
        MAP_VIEW_REPORT(kLevelError, shm_code::kOwnError, GetLastError(),
                        "create_temp_file_mapping_object failed");
        return false;
    }
    g_shm.shm_mapping = std::move(mapping);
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
    if (g_shm.shm_base) {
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
    AreaLocation where;
    if (!area_data_folder(kMapView, "ExpandEnvironmentStrings failed", where) ||
        !append_backing_file_name(kMapView, where))
        return 0;
    if (!open_backing_file(where, values))
        return abandon_attach();
    if (!open_mapping(access_mode, values))
        return abandon_attach();
    void* view =
        MapViewOfFile(g_shm.shm_mapping.get(), values.view_access, 0, 0, shm_layout::kAreaSize);
    if (view == nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "MapViewOfFile failed");
        return abandon_attach();
    }
    g_shm.shm_base.reset(static_cast<uint8_t*>(view));
    fill_record_table();
    return 1;
}

HANDLE create_temp_file_mapping_object() {
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (!g_shm.shm_file) {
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
    // Another reader's mapping of that name is used as well when it is the
    // area's; in session 0 "Local\" is the global namespace, where any
    // service account may have made an object of that name.
    NamedMapping local = create_named_mapping(
        g_shm.shm_file.get(), get_security_attributes(&params), PAGE_READONLY | SEC_COMMIT,
        shm_layout::kFallbackMappingName, FILE_MAP_READ | READ_CONTROL);
    AreaHandle mapping(local.handle.release());
    if (mapping && local.existed) {
        mapping = area_mapping_or_private(__func__, std::move(mapping),
                                          shm_layout::kFallbackMappingName, PAGE_READONLY);
    } else if (!mapping && GetLastError() == ERROR_ACCESS_DENIED) {
        mapping = map_backing_file_privately(
            __func__, PAGE_READONLY, shm_layout::kFallbackMappingName,
            "Mapping object cannot be opened", "unknown", ERROR_ACCESS_DENIED);
    } else if (!mapping && GetLastError() == ERROR_INVALID_HANDLE) {
        mapping = map_privately_past_other_kind(__func__, PAGE_READONLY,
                                                shm_layout::kFallbackMappingName);
    }
    DWORD mappingError = GetLastError();
    if (!mapping) {
        SHM_REPORT(kLevelError, shm_code::kSysError, mappingError, "CreateFileMapping failed");
    } else {
        SHM_REPORT(kLevelInformation, shm_code::kNotice, 0,
                   "Success in creating temporary file mapping object");
    }
    if (!after_proc_security_parameters(&params)) {
        SHM_REPORT(kLevelError, shm_code::kOwnError, GetLastError(),
                   "after_proc_security_parameters failed");
        mapping.reset();
        return nullptr;
    }
    SetLastError(mappingError);
    return mapping.release();
}

int attach_softlumoip_info_area_readonly() {
    return attach_in_mode(__func__, kReadOnlyAttach);
}

int attach_softlumoip_info_area_writable() {
    return attach_in_mode(__func__, kWritableAttach);
}

int detach_softlumoip_info_area() {
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (!g_shm.shm_base) {
        SHM_REPORT(kLevelInformation, shm_code::kSuccess, 0,
                   "Already detached from a shared memory");
        return 1;
    }
    // Unmapped here, not by the owner: a view that cannot be unmapped stays
    // attached, and the failure is reported.
    if (!UnmapViewOfFile(g_shm.shm_base.get())) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "UnmapViewOfFile failed");
        return 0;
    }
    g_shm.shm_base.release();
    g_shm.shm_access_mode = kAccessNone;
    if (g_shm.shm_file && !FlushFileBuffers(g_shm.shm_file.get())) {
        // Always so for a read-only handle.
        SHM_REPORT(kLevelWarning, shm_code::kSysWarning, GetLastError(), "FlushFileBuffers failed");
    }
    close_area_handles();
    SHM_REPORT(kLevelInformation, shm_code::kSuccess, 0,
               "Success in detachment from a shared memory");
    return 1;
}
