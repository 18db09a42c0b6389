#include "shm/mapping_takeover.h"

#include <psapi.h> // K32GetMappedFileNameW of kernel32 (PSAPI_VERSION 2)

#include <cstring>
#include <cwchar>
#include <string>

#include "shm/area_events.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"
#include "util/name_holder.h"
#include "util/owner_trust.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

bool check_object_owner(const char* fn, HANDLE object, SE_OBJECT_TYPE type, bool& trusted,
                        std::string& owner_text, tq::TrustScope scope) {
    tq::OwnerSid owner;
    tq::OwnerVerdict verdict = tq::check_owner(object, type, owner, scope);
    if (verdict == tq::OwnerVerdict::kQueryFailed) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetSecurityInfo failed");
        return false;
    }
    owner_text = verdict == tq::OwnerVerdict::kUnreadable ? "unknown" : owner.text();
    trusted = verdict == tq::OwnerVerdict::kTrusted;
    return true;
}

namespace {

// A handle without READ_CONTROL (the stack's mapping grants readers
// FILE_MAP_READ only) gives an owner that is unknown, hence not trusted.
bool check_owner(const char* fn, HANDLE mapping, bool& trusted, std::string& owner_text) {
    return check_object_owner(fn, mapping, SE_KERNEL_OBJECT, trusted, owner_text,
                              tq::TrustScope::kArea);
}

// The names under which a view's file may be given. GetMappedFileNameW names
// the file of a view by its NT path. On Windows that is
// "\Device\HarddiskVolumeN\...", what GetFinalPathNameByHandleW gives for the
// file with VOLUME_NAME_NT (as opened and normalized, since a view's name may
// keep the spelling its file was opened with). Under Wine it is "\??\Z:\...",
// the VOLUME_NAME_DOS form "\\?\Z:\..." with the NT prefix of DOS device
// names; Wine's VOLUME_NAME_NT form "\Device\HarddiskVolumeN\..." matches nothing.
struct FileNameForm {
    DWORD flags;
    bool dos_to_nt; // "\\?\" becomes "\??\"
};
constexpr FileNameForm kFileNameForms[] = {
    {FILE_NAME_NORMALIZED | VOLUME_NAME_NT, false},
    {FILE_NAME_OPENED | VOLUME_NAME_NT, false},
    {FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, true},
};
constexpr wchar_t kVerbatimPrefix[] = L"\\\\?\\";
constexpr wchar_t kNtDosDevicesPrefix[] = L"\\??\\";
constexpr DWORD kMaxNtPathChars = 32768;

bool file_name(HANDLE file, const FileNameForm& form, std::wstring& name) {
    if (!tq::final_path_name(file, form.flags, name))
        return false;
    const size_t prefix = wcslen(kVerbatimPrefix);
    if (form.dos_to_nt && name.compare(0, prefix, kVerbatimPrefix) == 0)
        name = kNtDosDevicesPrefix + name.substr(prefix);
    return true;
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether a view of mapping shows file; false (reported) when the file's own
// names cannot be had.
bool maps_file(const char* fn, HANDLE mapping, HANDLE file, bool& same) {
    same = false;
    tq::UniqueView view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1));
    if (!view) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "MapViewOfFile failed");
        return false;
    }
    std::wstring mapped(kMaxNtPathChars, L'\0');
    DWORD chars = GetMappedFileNameW(GetCurrentProcess(), view.get(), mapped.data(),
                                     static_cast<DWORD>(mapped.size()));
    if (chars == 0 || chars >= mapped.size())
        return true; // a page-file section has no file (1006)
    mapped.resize(chars);
    bool named = false;
    for (const FileNameForm& form : kFileNameForms) {
        std::wstring name;
        if (!file_name(file, form, name))
            continue;
        named = true;
        if (same_name(mapped, name)) {
            same = true;
            return true;
        }
    }
    if (!named) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetFinalPathNameByHandle failed");
        return false;
    }
    return true;
}

} // namespace

const char* mapping_origin_text(MappingOrigin origin) {
    switch (origin) {
    case MappingOrigin::kArea:
        return "Mapping object is the area's";
    case MappingOrigin::kUntrustedOwner:
        return "Mapping object has been created by an untrusted owner";
    case MappingOrigin::kOtherFile:
        break;
    }
    return "Mapping object does not map the backing file";
}

OtherKindHolder describe_other_kind_holder(const char* fn, const wchar_t* name) {
    tq::LastErrorKeeper keep;
    OtherKindHolder holder{"Mapping object name is held by an object of another type", "unknown"};
    const tq::NameHolder found = tq::find_name_holder(name);
    if (found.kind != nullptr) {
        const char* article = std::strchr("aeiou", found.kind[0]) != nullptr ? "an " : "a ";
        holder.why = std::string("Mapping object name is held by ") + article + found.kind;
    }
    bool trusted = false;
    if (found.object)
        check_object_owner(fn, found.object.get(), SE_KERNEL_OBJECT, trusted, holder.owner);
    return holder;
}

int check_area_mapping(const char* fn, HANDLE mapping, HANDLE file, MappingCheck& check) {
    bool trusted = false;
    if (!check_owner(fn, mapping, trusted, check.owner))
        return 0;
    if (!trusted) {
        check.origin = MappingOrigin::kUntrustedOwner;
        return 1;
    }
    bool same = false;
    if (!maps_file(fn, mapping, file, same))
        return 0;
    check.origin = same ? MappingOrigin::kArea : MappingOrigin::kOtherFile;
    return 1;
}

int refuse_unless_area_mapping(const char* fn, HANDLE mapping, HANDLE file) {
    MappingCheck check;
    if (!check_area_mapping(fn, mapping, file, check))
        return 0;
    if (check.origin != MappingOrigin::kArea) {
        SetLastError(ERROR_ALREADY_EXISTS);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, ERROR_ALREADY_EXISTS,
                      "%s. owner=%s", mapping_origin_text(check.origin), check.owner.c_str());
        report_mapping_refused_event(shm_layout::kSharedMappingName,
                                     mapping_origin_text(check.origin), check.owner);
        return 0;
    }
    return 1;
}

int take_over_shared_mapping(const char* fn, HANDLE mapping, HANDLE file, SecPrmSt* params) {
    if (!refuse_unless_area_mapping(fn, mapping, file))
        return 0;
    // A smaller object cannot hold the area.
    tq::UniqueView probe(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, shm_layout::kAreaSize));
    if (!probe) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "MapViewOfFile failed");
        return 0;
    }
    if (!SetKernelObjectSecurity(mapping, DACL_SECURITY_INFORMATION, &params->sd)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "SetKernelObjectSecurity failed");
        return 0;
    }
    SHM_REPORT_AT(fn, __LINE__, kLevelInformation, shm_code::kNotice, ERROR_ALREADY_EXISTS,
                  "Mapping object has existed already. It is taken over");
    return 1;
}
