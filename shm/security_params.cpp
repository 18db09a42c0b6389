// Security descriptors for the mapping objects, built from account names or SIDs.
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"
#include "util/account_lookup.h"
#include "util/win_handles.h"

namespace {

constexpr DWORD kAclRevision = ACL_REVISION; // 2
constexpr size_t kMaxAccountEntries = 5;
constexpr DWORD kAceRoom = 264; // one access-allowed entry, generously
constexpr DWORD kAccountAclSize = sizeof(ACL) + kMaxAccountEntries * kAceRoom; // 1328
constexpr DWORD kSidAclSize = sizeof(ACL) + kAceRoom;                          // 272
constexpr DWORD kDomainChars = 512;

// Steps common to both generators, reported under the generator's name (fn):
// an initialised descriptor and an empty ACL.
bool begin_descriptor(const char* fn, SecPrmSt* p, DWORD aclSize) {
    p->dacl = nullptr;
    if (!InitializeSecurityDescriptor(&p->sd, SECURITY_DESCRIPTOR_REVISION)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "InitializeSecurityDescriptor failed");
        return false;
    }
    p->dacl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
    if (p->dacl == nullptr) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LocalAlloc failed");
        return false;
    }
    if (!InitializeAcl(p->dacl, aclSize, kAclRevision)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "InitializeAcl failed");
        return false;
    }
    return true;
}

bool finish_descriptor(const char* fn, SecPrmSt* p) {
    if (!SetSecurityDescriptorDacl(&p->sd, TRUE, p->dacl, FALSE)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "SetSecurityDescriptorDacl failed");
        return false;
    }
    p->sa.nLength = sizeof(SECURITY_ATTRIBUTES);
    p->sa.lpSecurityDescriptor = &p->sd;
    // Not inheritable: a child that the stack or a tool starts with handle
    // inheritance would get the area's mapping, writable in the stack.
    p->sa.bInheritHandle = FALSE;
    return true;
}

// Frees the ACL of a failed generation; the last error of the failure stays.
int abandon_descriptor(SecPrmSt* p) {
    DWORD error = GetLastError();
    if (p->dacl != nullptr)
        LocalFree(p->dacl);
    p->dacl = nullptr;
    SetLastError(error);
    return 0;
}

bool add_allowed_ace(const char* fn, PACL dacl, DWORD mask, PSID sid) {
    if (!AddAccessAllowedAce(dacl, kAclRevision, mask, sid)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "AddAccessAllowedAce failed");
        return false;
    }
    return true;
}

// An account that is no built-in one: its SID's size first, then the SID.
bool add_looked_up_entry(const char* fn, PACL dacl, const SetDaclTbl& entry) {
    DWORD sidSize = 0;
    wchar_t domain[kDomainChars];
    DWORD domainChars = kDomainChars;
    SID_NAME_USE use;
    if (tq::lookup_account_name(entry.account_name, nullptr, &sidSize, domain, &domainChars,
                                &use)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LookupAccountName returned unexpected value (TRUE)");
        return false;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LookupAccountName failed");
        return false;
    }
    tq::UniqueLocal sid(LocalAlloc(LPTR, sidSize));
    if (!sid) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LocalAlloc failed");
        return false;
    }
    domainChars = kDomainChars;
    if (!tq::lookup_account_name(entry.account_name, sid.get(), &sidSize, domain, &domainChars,
                                 &use)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LookupAccountName failed");
        return false;
    }
    return add_allowed_ace(fn, dacl, entry.access_mask, sid.get());
}

// A built-in account by its well-known SID (its name is not English
// everywhere), any other by its name.
bool add_account_entry(const char* fn, PACL dacl, const SetDaclTbl& entry) {
    tq::AccountSid builtin;
    switch (tq::builtin_account_sid(entry.account_name, builtin)) {
    case tq::BuiltinAccount::kResolved:
        return add_allowed_ace(fn, dacl, entry.access_mask, builtin.get());
    case tq::BuiltinAccount::kFailed: // the account's SID could not be had, as a failed look-up
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LookupAccountName failed");
        return false;
    case tq::BuiltinAccount::kNotBuiltin:
        break;
    }
    return add_looked_up_entry(fn, dacl, entry);
}

// Up to five entries of an account table.
bool add_account_entries(const char* fn, PACL dacl, const SetDaclTbl* table) {
    for (size_t i = 0; i < kMaxAccountEntries && table[i].access_mask != 0; ++i) {
        if (!add_account_entry(fn, dacl, table[i]))
            return false;
    }
    return true;
}

// The first entry of a SID table only.
bool add_sid_entry(const char* fn, PACL dacl, const SetDaclSidTbl* table) {
    const SetDaclSidTbl& first = table[0];
    if (first.access_mask == 0)
        return true; // an empty DACL
    if (first.sid == nullptr)
        return shm_reject_at(fn, __LINE__, "Invalid argument. pSid=null");
    return add_allowed_ace(fn, dacl, first.access_mask, first.sid);
}

// Both generators: the arguments, a descriptor with an empty ACL of aclSize
// bytes, the table's entries, the DACL set and the attributes filled in.
template <typename Table>
int generate_from_table(const char* fn, SecPrmSt* p, const Table* table, DWORD aclSize,
                        bool (*add_entries)(const char* fn, PACL dacl, const Table* table)) {
    if (p == nullptr)
        return shm_reject_at(fn, __LINE__, "Invalid argument. pSecPrmSt=null");
    if (table == nullptr)
        return shm_reject_at(fn, __LINE__, "Invalid argument. pSetDaclTbl=null");
    if (!begin_descriptor(fn, p, aclSize) || !add_entries(fn, p->dacl, table) ||
        !finish_descriptor(fn, p))
        return abandon_descriptor(p);
    return 1;
}

} // namespace

int generate_security_parameters(SecPrmSt* pSecPrmSt, const SetDaclTbl* pSetDaclTbl) {
    return generate_from_table(__func__, pSecPrmSt, pSetDaclTbl, kAccountAclSize,
                               add_account_entries);
}

int generate_security_parameters_from_sid(SecPrmSt* pSecPrmSt,
                                          const SetDaclSidTbl* pSetDaclSidTbl) {
    return generate_from_table(__func__, pSecPrmSt, pSetDaclSidTbl, kSidAclSize, add_sid_entry);
}

SECURITY_ATTRIBUTES* get_security_attributes(SecPrmSt* pSecPrmSt) {
    if (pSecPrmSt == nullptr) {
        SHM_REJECT("Invalid argument. pSecPrmSt=null");
        return nullptr;
    }
    return &pSecPrmSt->sa;
}

int after_proc_security_parameters(SecPrmSt* pSecPrmSt) {
    if (pSecPrmSt == nullptr)
        return SHM_REJECT("Invalid argument. pSecPrmSt=null");
    if (LocalFree(pSecPrmSt->dacl) != nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "LocalFree failed");
        return 0;
    }
    pSecPrmSt->dacl = nullptr; // the descriptor no longer has a DACL to point to
    return 1;
}
