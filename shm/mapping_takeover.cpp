#include "shm/mapping_takeover.h"

#include <aclapi.h>
#include <psapi.h> // K32GetMappedFileNameW of kernel32 (PSAPI_VERSION 2)
#include <sddl.h>

#include <cwchar>
#include <string>

#include "shm/area_events.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

namespace {

constexpr WELL_KNOWN_SID_TYPE kTrustedAccounts[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};

// The token's user, and the default owner it gives the objects its process
// creates: under Wine that is the user's primary group, not the user, so an
// area made by this same account carries it. Both token classes begin with
// the SID.
constexpr TOKEN_INFORMATION_CLASS kOwnSids[] = {TokenUser, TokenOwner};

// Whether owner is one of the accounts above; false when that cannot be told.
bool is_trusted_owner(const char* fn, PSID owner, bool& trusted) {
    trusted = true;
    for (WELL_KNOWN_SID_TYPE type : kTrustedAccounts) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        if (!CreateWellKnownSid(type, nullptr, sid, &size)) {
            SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "CreateWellKnownSid failed");
            return false;
        }
        if (EqualSid(owner, sid))
            return true;
    }
    tq::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "OpenProcessToken failed");
        return false;
    }
    for (TOKEN_INFORMATION_CLASS kind : kOwnSids) {
        alignas(TOKEN_USER) BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (!GetTokenInformation(token.get(), kind, info, sizeof info, &size)) {
            SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "GetTokenInformation failed");
            return false;
        }
        if (EqualSid(owner, *reinterpret_cast<PSID*>(info)))
            return true;
    }
    trusted = false;
    return true;
}

// The owner of the object as a SID string and whether it is trusted; false
// (reported) when either cannot be told. A handle without READ_CONTROL (the
// stack's mapping grants readers FILE_MAP_READ only) gives an owner that is
// unknown, hence not trusted.
bool check_owner(const char* fn, HANDLE mapping, bool& trusted, std::string& owner_text) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor);
    tq::UniqueLocal descriptorOwner(descriptor);
    if (error == ERROR_ACCESS_DENIED) {
        owner_text = "unknown";
        trusted = false;
        return true;
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, error,
                      "GetSecurityInfo failed");
        return false;
    }
    if (owner == nullptr) { // Wine leaves an object made without a descriptor unowned
        owner_text = "none";
        trusted = false;
        return true;
    }
    LPSTR text = nullptr;
    tq::UniqueLocal textOwner(ConvertSidToStringSidA(owner, &text) ? text : nullptr);
    owner_text = text != nullptr ? text : "?";
    return is_trusted_owner(fn, owner, trusted);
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

int take_over_shared_mapping(const char* fn, HANDLE mapping, HANDLE file, SecPrmSt* params) {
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
