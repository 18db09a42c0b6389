// Security descriptors for the mapping objects, built from account names or SIDs.
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/shm_report.h"
#include "util/win_handles.h"

namespace {

constexpr DWORD kAclRevision = ACL_REVISION; // 2
constexpr size_t kMaxAccountEntries = 5;
constexpr DWORD kAceRoom = 264; // one access-allowed entry, generously
constexpr DWORD kAccountAclSize = sizeof(ACL) + kMaxAccountEntries * kAceRoom; // 1328
constexpr DWORD kSidAclSize = sizeof(ACL) + kAceRoom;                         // 272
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
    p->sa.bInheritHandle = TRUE;
    return true;
}

// Frees the ACL of a failed generation; the last error of the failure stays.
int abandon_descriptor(SecPrmSt* p) {
    DWORD error = GetLastError();
    if (p->dacl != nullptr) LocalFree(p->dacl);
    p->dacl = nullptr;
    SetLastError(error);
    return 0;
}

bool add_account_entry(const char* fn, PACL dacl, const SetDaclTbl& entry) {
    DWORD sidSize = 0;
    wchar_t domain[kDomainChars];
    DWORD domainChars = kDomainChars;
    SID_NAME_USE use;
    if (LookupAccountNameW(nullptr, entry.account_name, nullptr, &sidSize, domain, &domainChars,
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
    if (!LookupAccountNameW(nullptr, entry.account_name, sid.get(), &sidSize, domain, &domainChars,
                            &use)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "LookupAccountName failed");
        return false;
    }
    if (!AddAccessAllowedAce(dacl, kAclRevision, entry.access_mask, sid.get())) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "AddAccessAllowedAce failed");
        return false;
    }
    return true;
}

} // namespace

int generate_security_parameters(SecPrmSt* pSecPrmSt, const SetDaclTbl* pSetDaclTbl) {
    if (pSecPrmSt == nullptr) return SHM_REJECT("Invalid argument. pSecPrmSt=null");
    if (pSetDaclTbl == nullptr) {
        SetLastError(kShmErrInvalidArgument);
        SHM_REPORT(kLevelError, shm_code::kOwnError, kShmErrInvalidArgument,
                   "Invalid argument. pSetDaclTbl=null");
        return 0;
    }
    if (!begin_descriptor(__func__, pSecPrmSt, kAccountAclSize))
        return abandon_descriptor(pSecPrmSt);
    for (size_t i = 0; i < kMaxAccountEntries && pSetDaclTbl[i].access_mask != 0; ++i) {
        if (!add_account_entry(__func__, pSecPrmSt->dacl, pSetDaclTbl[i]))
            return abandon_descriptor(pSecPrmSt);
    }
    if (!finish_descriptor(__func__, pSecPrmSt))
        return abandon_descriptor(pSecPrmSt);
    return 1;
}

int generate_security_parameters_from_sid(SecPrmSt* pSecPrmSt,
                                          const SetDaclSidTbl* pSetDaclSidTbl) {
    if (pSecPrmSt == nullptr) return SHM_REJECT("Invalid argument. pSecPrmSt=null");
    if (pSetDaclSidTbl == nullptr) {
        SetLastError(kShmErrInvalidArgument);
        SHM_REPORT(kLevelError, shm_code::kOwnError, kShmErrInvalidArgument,
                   "Invalid argument. pSetDaclTbl=null");
        return 0;
    }
    if (!begin_descriptor(__func__, pSecPrmSt, kSidAclSize))
        return abandon_descriptor(pSecPrmSt);
    const SetDaclSidTbl& first = pSetDaclSidTbl[0];
    if (first.access_mask != 0) {
        if (first.sid == nullptr) {
            SetLastError(kShmErrInvalidArgument);
            SHM_REPORT(kLevelError, shm_code::kOwnError, kShmErrInvalidArgument,
                       "Invalid argument. pSid=null");
            return abandon_descriptor(pSecPrmSt);
        }
        if (!AddAccessAllowedAce(pSecPrmSt->dacl, kAclRevision, first.access_mask, first.sid)) {
            SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                       "AddAccessAllowedAce failed");
            return abandon_descriptor(pSecPrmSt);
        }
    }
    if (!finish_descriptor(__func__, pSecPrmSt))
        return abandon_descriptor(pSecPrmSt);
    return 1;
}

SECURITY_ATTRIBUTES* get_security_attributes(SecPrmSt* pSecPrmSt) {
    if (pSecPrmSt == nullptr) {
        SHM_REJECT("Invalid argument. pSecPrmSt=null");
        return nullptr;
    }
    return &pSecPrmSt->sa;
}

int after_proc_security_parameters(SecPrmSt* pSecPrmSt) {
    if (pSecPrmSt == nullptr) return SHM_REJECT("Invalid argument. pSecPrmSt=null");
    if (LocalFree(pSecPrmSt->dacl) != nullptr) {
        SHM_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "LocalFree failed");
        return 0;
    }
    pSecPrmSt->dacl = nullptr; // the descriptor no longer has a DACL to point to
    return 1;
}
