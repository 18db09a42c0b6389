/*
 * Resolves account names in two separate steps that the caller joins: a match against a fixed
 * table that builds the SID locally, and a system look-up for names the table does not hold. The
 * caller tries builtin_account_sid first and goes on to lookup_account_name only on kNotBuiltin.
 * The look-up goes through one process-wide atomic pointer, so replacing it affects every later
 * caller.
 */
#include "util/account_lookup.h"

#include <atomic>
#include <cwchar>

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

} // namespace

BuiltinAccount builtin_account_sid(const wchar_t* name, AccountSid& sid) {
    if (name == nullptr)
        return BuiltinAccount::kNotBuiltin;
    for (const BuiltinName& builtin : kBuiltinNames) {
        if (!names(builtin, name))
            continue;
        // CreateWellKnownSid reads the size as the room available, so it must start as the whole
        // buffer and not as a length left from earlier use.
        sid.size = sizeof sid.bytes;
        if (!CreateWellKnownSid(builtin.type, nullptr, sid.get(), &sid.size)) {
            sid.size = 0;
            return BuiltinAccount::kFailed;
        }
        // Cut down to the SID's real length, which callers use for allocating and copying:
        // Administrators, S-1-5-32-544, takes 8 + 2 * 4 = 16 bytes.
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
