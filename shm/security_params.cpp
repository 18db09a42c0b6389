// Security descriptors for the mapping objects, built from account names or SIDs.
#include "shm/descriptor_report.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"
#include "util/account_lookup.h"
#include "util/security_descriptor.h"
#include "util/win_handles.h"

namespace {

constexpr size_t kMaxAccountEntries = 5;
constexpr DWORD kAceRoom = 264; // one access-allowed entry, generously
constexpr DWORD kAccountAclSize = sizeof(ACL) + kMaxAccountEntries * kAceRoom; // 1328
constexpr DWORD kSidAclSize = sizeof(ACL) + kAceRoom;                          // 272
constexpr DWORD kDomainChars = 512;

// The account table's names: a built-in account by its well-known SID (its
// name is not English everywhere), any other by a look-up of its name, its
// SID's size first, then the SID. Failures are reported under the
// generator's name (fn).
class MappingAccounts : public tq::AccountLookUp {
  public:
    explicit MappingAccounts(const char* fn) : fn_(fn) {}

    PSID sid_of(const wchar_t* account) override {
        switch (tq::builtin_account_sid(account, builtin_)) {
        case tq::BuiltinAccount::kResolved:
            return builtin_.get();
        case tq::BuiltinAccount::kFailed: // the account's SID could not be had, as a failed look-up
            SHM_REPORT_AT(fn_, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "LookupAccountName failed");
            return nullptr;
        case tq::BuiltinAccount::kNotBuiltin:
            break;
        }
        return looked_up(account);
    }

  private:
    PSID looked_up(const wchar_t* account) {
        DWORD sidSize = 0;
        wchar_t domain[kDomainChars];
        DWORD domainChars = kDomainChars;
        SID_NAME_USE use;
        if (tq::lookup_account_name(account, nullptr, &sidSize, domain, &domainChars, &use)) {
            SHM_REPORT_AT(fn_, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "LookupAccountName returned unexpected value (TRUE)");
            return nullptr;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            SHM_REPORT_AT(fn_, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "LookupAccountName failed");
            return nullptr;
        }
        sid_.reset(LocalAlloc(LPTR, sidSize));
        if (!sid_) {
            SHM_REPORT_AT(fn_, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "LocalAlloc failed");
            return nullptr;
        }
        domainChars = kDomainChars;
        if (!tq::lookup_account_name(account, sid_.get(), &sidSize, domain, &domainChars, &use)) {
            SHM_REPORT_AT(fn_, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "LookupAccountName failed");
            return nullptr;
        }
        return sid_.get();
    }

    const char* fn_;
    tq::AccountSid builtin_;
    tq::UniqueLocal sid_;
};

// The record from a built descriptor: its own copy of the absolute
// descriptor, which points at the ACL block the record now owns.
void take_descriptor(SecPrmSt* p, tq::SecurityDescriptor& built) {
    p->sd = *built.get();
    p->dacl = static_cast<PACL>(built.release_acl());
    p->sa.nLength = sizeof(SECURITY_ATTRIBUTES);
    p->sa.lpSecurityDescriptor = &p->sd;
    // Not inheritable: a child that the stack or a tool starts with handle
    // inheritance would get the area's mapping, writable in the stack.
    p->sa.bInheritHandle = FALSE;
}

// Both generators: a descriptor with an ACL of aclSize bytes (LocalAlloc'ed)
// holding the grants, not protected, no owner. A failed step is reported
// under fn; its last error stays.
int generate_from_grants(const char* fn, SecPrmSt* p, const tq::AceGrant* grants, size_t count,
                         DWORD aclSize, tq::AccountLookUp* lookUp) {
    p->dacl = nullptr;
    tq::SecurityDescriptor built;
    const tq::DescriptorStep failed = built.build({grants, count, aclSize, false, nullptr}, lookUp);
    if (failed != tq::DescriptorStep::kBuilt) {
        report_descriptor_step(fn, __LINE__, failed);
        return 0;
    }
    take_descriptor(p, built);
    return 1;
}

} // namespace

int generate_security_parameters(SecPrmSt* pSecPrmSt, const SetDaclTbl* pSetDaclTbl) {
    if (pSecPrmSt == nullptr)
        return SHM_REJECT("Invalid argument. pSecPrmSt=null");
    if (pSetDaclTbl == nullptr)
        return SHM_REJECT("Invalid argument. pSetDaclTbl=null");
    // Up to five entries, up to the first mask 0.
    tq::AceGrant grants[kMaxAccountEntries];
    size_t count = 0;
    for (; count < kMaxAccountEntries && pSetDaclTbl[count].access_mask != 0; ++count)
        grants[count] = {nullptr, pSetDaclTbl[count].account_name, pSetDaclTbl[count].access_mask,
                         0};
    MappingAccounts accounts(__func__);
    return generate_from_grants(__func__, pSecPrmSt, grants, count, kAccountAclSize, &accounts);
}

int generate_security_parameters_from_sid(SecPrmSt* pSecPrmSt,
                                          const SetDaclSidTbl* pSetDaclSidTbl) {
    if (pSecPrmSt == nullptr)
        return SHM_REJECT("Invalid argument. pSecPrmSt=null");
    if (pSetDaclSidTbl == nullptr)
        return SHM_REJECT("Invalid argument. pSetDaclTbl=null");
    // The first entry only; mask 0 gives an empty DACL.
    const SetDaclSidTbl& first = pSetDaclSidTbl[0];
    if (first.access_mask != 0 && first.sid == nullptr) {
        pSecPrmSt->dacl = nullptr;
        return SHM_REJECT("Invalid argument. pSid=null");
    }
    const tq::AceGrant grant = {first.sid, nullptr, first.access_mask, 0};
    return generate_from_grants(__func__, pSecPrmSt, &grant, first.access_mask != 0 ? 1 : 0,
                                kSidAclSize, nullptr);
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
