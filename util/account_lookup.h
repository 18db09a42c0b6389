// How an account name becomes a SID: built-in accounts by their well-known
// SIDs, every other name by a look-up on the local computer.
//
// The names of built-in accounts are translated where Windows speaks another
// language ("Administratoren", "Benutzer"), so a look-up of the English name
// fails there with ERROR_NONE_MAPPED (1332); their SIDs are the same
// everywhere. The stack's own groups (LMO_ZEP_MNGIF, LMO_ALL) and local users
// have no well-known SID and are looked up by name. Every path that resolves
// an account name (the mapping's security parameters, the access-right
// grants, CComUty::getAccountSid) goes through here.
#pragma once

#include <windows.h>

namespace tq {

// A SID in a buffer of its own.
struct AccountSid {
    alignas(DWORD) BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0; // the SID's length
    PSID get() { return bytes; }
};

enum class BuiltinAccount {
    kNotBuiltin, // look the name up
    kResolved,   // its well-known SID is in the AccountSid
    kFailed,     // a built-in account whose SID could not be made: GetLastError() tells why
};

// Whether name is the English name of a built-in account, without regard to
// case, alone ("Users") or with its English domain ("BUILTIN\Users",
// "NT AUTHORITY\SYSTEM"), or a service's account ("NT SERVICE\TqzepStack");
// when it is, sid receives its well-known SID, or the service's SID, which
// follows from the name whether the service is installed or not.
BuiltinAccount builtin_account_sid(const wchar_t* name, AccountSid& sid);

// LookupAccountNameW on the local computer, through the replaceable function
// below.
BOOL lookup_account_name(LPCWSTR name, PSID sid, LPDWORD sidSize, LPWSTR domain,
                         LPDWORD domainChars, PSID_NAME_USE use);

// The look-up by name, LookupAccountNameW by default. Tests replace it to make
// the English names of built-in accounts unknown, as on a Windows in another
// language, which Wine cannot be made to be. nullptr restores the default.
// Returns the previous one.
using LookupAccountNameFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD,
                                                PSID_NAME_USE);
LookupAccountNameFunction set_lookup_account_name_function(LookupAccountNameFunction function);

} // namespace tq
