#include "shm/mapping_takeover.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "shm/record_layout.h"
#include "shm/shm_report.h"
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
// (reported) when either cannot be told.
bool check_owner(const char* fn, HANDLE mapping, bool& trusted, std::string& owner_text) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &descriptor);
    tq::UniqueLocal descriptorOwner(descriptor);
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

} // namespace

int take_over_shared_mapping(const char* fn, HANDLE mapping, SecPrmSt* params) {
    bool trusted = false;
    std::string owner;
    if (!check_owner(fn, mapping, trusted, owner))
        return 0;
    if (!trusted) {
        SetLastError(ERROR_ALREADY_EXISTS);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, ERROR_ALREADY_EXISTS,
                      "Mapping object has been created by an untrusted owner. owner=%s",
                      owner.c_str());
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
