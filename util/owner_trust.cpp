#include "util/owner_trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <vector>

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
    // One query into a buffer that holds any owner part (a header and one
    // SID); GetSecurityInfo would ask twice, first for the size, each a
    // round trip under Wine, and the logger's start at load asks per folder.
    (void)type; // files, folders and mappings alike are kernel objects here
    alignas(SECURITY_DESCRIPTOR)
        BYTE buffer[sizeof(SECURITY_DESCRIPTOR) + SECURITY_MAX_SID_SIZE + 64];
    std::vector<BYTE> larger;
    PSECURITY_DESCRIPTOR descriptor = buffer;
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION, descriptor, sizeof buffer,
                                 &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return GetLastError();
        larger.resize(needed);
        descriptor = larger.data();
        if (!GetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION, descriptor, needed,
                                     &needed))
            return GetLastError();
    }
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &sid, &defaulted))
        return GetLastError();
    return owner.assign(sid) ? ERROR_SUCCESS : ERROR_INVALID_SID;
}

std::atomic<OwnerQuery> g_owner_query{&real_owner_query};

// This process's own SIDs, read from its token once: a token's user never
// changes, and every check of an owner would otherwise open the token again
// (three calls, each a round trip under Wine; the logger's start at load
// checks a folder chain).
struct OwnSids {
    bool read = false;
    DWORD error = ERROR_SUCCESS;
    OwnerSid sids[2];
};

OwnSids read_own_sids() {
    OwnSids own;
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        own.error = GetLastError();
        return own;
    }
    for (size_t i = 0; i < 2; ++i) {
        alignas(TOKEN_USER) BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (!GetTokenInformation(token.get(), kOwnSids[i], info, sizeof info, &size) ||
            !own.sids[i].assign(*reinterpret_cast<PSID*>(info))) {
            own.error = GetLastError();
            return own;
        }
    }
    own.read = true;
    return own;
}

const OwnSids& own_sids() {
    static const OwnSids own = read_own_sids();
    return own;
}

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
    const OwnSids& own = own_sids();
    if (!own.read) {
        SetLastError(own.error);
        return false;
    }
    for (const OwnerSid& mine : own.sids)
        if (mine.present() && EqualSid(sid, mine.get()))
            return true;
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
