#include "util/account_lookup.h"

#include <wincrypt.h>

#include <atomic>
#include <cwchar>
#include <string>

namespace tq {
namespace {

struct BuiltinName {
    const wchar_t* name;   // English name
    const wchar_t* domain; // English domain, nullptr when the name stands alone
    WELL_KNOWN_SID_TYPE type;
};

// The built-in accounts an access table may name: the stack's own tables
// name SYSTEM, Administrators and Users, the product's log folders CREATOR
// OWNER; the simulator takes any name.
constexpr BuiltinName kBuiltinNames[] = {
    {L"SYSTEM", L"NT AUTHORITY", WinLocalSystemSid},
    {L"LOCAL SERVICE", L"NT AUTHORITY", WinLocalServiceSid},
    {L"NETWORK SERVICE", L"NT AUTHORITY", WinNetworkServiceSid},
    {L"Authenticated Users", L"NT AUTHORITY", WinAuthenticatedUserSid},
    {L"Administrators", L"BUILTIN", WinBuiltinAdministratorsSid},
    {L"Users", L"BUILTIN", WinBuiltinUsersSid},
    {L"Guests", L"BUILTIN", WinBuiltinGuestsSid},
    {L"Everyone", nullptr, WinWorldSid},
    {L"CREATOR OWNER", nullptr, WinCreatorOwnerSid}, // the product's log folders
};

std::atomic<LookupAccountNameFunction> gLookup{&LookupAccountNameW};

// The explicit length lets the part before a backslash be compared in place, without a copy. The
// comparison is ordinal, so the user's locale does not change which names match.
bool same_name(const wchar_t* a, size_t aChars, const wchar_t* b) {
    return CompareStringOrdinal(a, static_cast<int>(aChars), b, -1, TRUE) == CSTR_EQUAL;
}

bool names(const BuiltinName& builtin, const wchar_t* name) {
    if (same_name(name, wcslen(name), builtin.name))
        return true;
    const wchar_t* separator = wcschr(name, L'\\');
    // For "BUILTIN\Users" the separator is at index 7, so seven characters are compared with the
    // domain and the rest with the name. A row without a domain matches only the bare name.
    return separator != nullptr && builtin.domain != nullptr &&
           same_name(name, static_cast<size_t>(separator - name), builtin.domain) &&
           same_name(separator + 1, wcslen(separator + 1), builtin.name);
}

constexpr wchar_t kServiceDomain[] = L"NT SERVICE\\";
constexpr size_t kServiceDomainChars = sizeof kServiceDomain / sizeof(wchar_t) - 1;

// A service's SID (S-1-5-80-...): the SHA-1 of its upper-case name in
// UTF-16 as five sub-authorities. It is known before the service is
// installed, when a look-up by name still fails, so an install step can
// grant it a folder the service will use.
bool service_sid(const wchar_t* service, AccountSid& sid) {
    std::wstring upper(wcslen(service), L'\0');
    if (!upper.empty() && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, service,
                                        static_cast<int>(upper.size()), upper.data(),
                                        static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0)
        return false;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTHASH hash = 0;
    DWORD digest[5] = {};
    DWORD digestSize = sizeof digest;
    bool hashed =
        CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(upper.data()),
                      static_cast<DWORD>(upper.size() * sizeof(wchar_t)), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, reinterpret_cast<BYTE*>(digest), &digestSize, 0) &&
        digestSize == sizeof digest;
    const DWORD error = hashed ? ERROR_SUCCESS : GetLastError();
    if (hash != 0)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    if (!hashed) {
        SetLastError(error);
        return false;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!InitializeSid(sid.get(), &nt, 6))
        return false;
    *GetSidSubAuthority(sid.get(), 0) = SECURITY_SERVICE_ID_BASE_RID; // 80
    for (DWORD i = 0; i < 5; ++i)
        *GetSidSubAuthority(sid.get(), i + 1) =
            digest[i]; // little-endian words, as Windows reads them
    sid.size = GetLengthSid(sid.get());
    return true;
}

} // namespace

BuiltinAccount builtin_account_sid(const wchar_t* name, AccountSid& sid) {
    if (name == nullptr)
        return BuiltinAccount::kNotBuiltin;
    if (wcslen(name) > kServiceDomainChars &&
        same_name(name, kServiceDomainChars, kServiceDomain)) {
        sid.size = 0;
        return service_sid(name + kServiceDomainChars, sid) ? BuiltinAccount::kResolved
                                                            : BuiltinAccount::kFailed;
    }
    for (const BuiltinName& builtin : kBuiltinNames) {
        if (!names(builtin, name))
            continue;
        sid.size = sizeof sid.bytes;
        if (!CreateWellKnownSid(builtin.type, nullptr, sid.get(), &sid.size)) {
            sid.size = 0;
            return BuiltinAccount::kFailed;
        }
        sid.size = GetLengthSid(sid.get());
        return BuiltinAccount::kResolved;
    }
    return BuiltinAccount::kNotBuiltin;
}

BOOL lookup_account_name(LPCWSTR name, PSID sid, LPDWORD sidSize, LPWSTR domain,
                         LPDWORD domainChars, PSID_NAME_USE use) {
    return gLookup.load()(nullptr, name, sid, sidSize, domain, domainChars, use);
}

LookupAccountNameFunction set_lookup_account_name_function(LookupAccountNameFunction function) {
    // nullptr is replaced before the exchange, so the pointer is never null when
    // lookup_account_name calls through it.
    return gLookup.exchange(function ? function : &LookupAccountNameW);
}

} // namespace tq
