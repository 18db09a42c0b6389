#include "util/owner_trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>

#include "util/win_handles.h"

namespace tq {
namespace {

constexpr WELL_KNOWN_SID_TYPE kTrustedAccounts[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};

// NT SERVICE\TrustedInstaller (S-1-5-80-956008885-3418522649-1831038044-
// 1853292631-2271478464), which owns what Windows installs; it has no
// well-known SID type.
struct ServiceSid {
    BYTE revision = SID_REVISION;
    BYTE subAuthorityCount = 6;
    BYTE authority[6] = {0, 0, 0, 0, 0, 5}; // SECURITY_NT_AUTHORITY
    DWORD subAuthority[6] = {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u};
};
const ServiceSid kTrustedInstaller;

// The token's user, and the default owner it gives the objects its process
// creates. Both token classes begin with the SID.
constexpr TOKEN_INFORMATION_CLASS kOwnSids[] = {TokenUser, TokenOwner};

DWORD real_owner_query(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr,
                                  nullptr, &descriptor);
    UniqueLocal descriptorOwner(descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    return owner.assign(sid) ? ERROR_SUCCESS : ERROR_INVALID_SID;
}

std::atomic<OwnerQuery> g_owner_query{&real_owner_query};

} // namespace

bool OwnerSid::assign(PSID sid) noexcept {
    present_ = false;
    if (sid == nullptr)
        return true;
    if (!IsValidSid(sid) || !CopySid(sizeof sid_, sid_, sid))
        return false;
    present_ = true;
    return true;
}

std::string OwnerSid::text() const {
    if (!present_)
        return "none";
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(get(), &text))
        return "?";
    UniqueLocal textOwner(text);
    return text;
}

bool is_trusted_owner(PSID sid, bool& trusted) {
    trusted = false;
    if (sid == nullptr)
        return true;
    trusted = true;
    if (EqualSid(sid, const_cast<ServiceSid*>(&kTrustedInstaller)))
        return true;
    for (WELL_KNOWN_SID_TYPE type : kTrustedAccounts) {
        BYTE known[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof known;
        if (!CreateWellKnownSid(type, nullptr, known, &size))
            return false;
        if (EqualSid(sid, known))
            return true;
    }
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    for (TOKEN_INFORMATION_CLASS kind : kOwnSids) {
        alignas(TOKEN_USER) BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (!GetTokenInformation(token.get(), kind, info, sizeof info, &size))
            return false;
        if (EqualSid(sid, *reinterpret_cast<PSID*>(info)))
            return true;
    }
    trusted = false;
    return true;
}

OwnerQuery set_owner_query(OwnerQuery query) {
    return g_owner_query.exchange(query != nullptr ? query : &real_owner_query);
}

DWORD query_owner(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner) {
    return g_owner_query.load()(object, type, owner);
}

OwnerVerdict check_owner(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner) {
    const DWORD callerError = GetLastError();
    owner = OwnerSid();
    DWORD error = query_owner(object, type, owner);
    if (error == ERROR_ACCESS_DENIED) {
        SetLastError(callerError);
        return OwnerVerdict::kUnreadable;
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return OwnerVerdict::kQueryFailed;
    }
    bool trusted = false;
    if (!is_trusted_owner(owner.get(), trusted))
        return OwnerVerdict::kQueryFailed;
    SetLastError(callerError);
    return trusted ? OwnerVerdict::kTrusted : OwnerVerdict::kUntrusted;
}

} // namespace tq
