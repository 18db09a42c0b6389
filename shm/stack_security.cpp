#include "shm/stack_security.h"

#include "access/com_uty.h"
#include "access/security_dacl.h"
#include "shm/record_layout.h"
#include "util/account_lookup.h"

namespace {

constexpr WELL_KNOWN_SID_TYPE kOwnAccounts[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
constexpr size_t kMaxEntries = 8; // the own three and the table's five

} // namespace

// An account of the table that is one of the own accounts (SYSTEM,
// Administrators) keeps its own entry.
bool StackObjectSecurity::add(PSID sid, DWORD mask) {
    if (mask == 0)
        return true;
    for (WORD i = 0; i < dacl()->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(dacl(), i, &ace) &&
            EqualSid(sid, &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart))
            return true;
    }
    return AddAccessAllowedAce(dacl(), ACL_REVISION, mask, sid) != FALSE;
}

bool StackObjectSecurity::build(const SetDaclTbl* accounts, const StackObjectRights& rights) {
    acl_.assign(sizeof(ACL) + kMaxEntries * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE),
                0);
    if (!InitializeAcl(dacl(), static_cast<DWORD>(acl_.size()), ACL_REVISION))
        return false;
    for (WELL_KNOWN_SID_TYPE type : kOwnAccounts) {
        tq::AccountSid sid;
        sid.size = sizeof sid.bytes;
        if (!CreateWellKnownSid(type, nullptr, sid.get(), &sid.size) || !add(sid.get(), rights.own))
            return false;
    }
    PSID user = nullptr;
    if (!GetProcessSID(&user))
        return false;
    const bool userAdded = add(user, rights.own);
    ReleaseProcessSID(user);
    if (!userAdded)
        return false;
    for (size_t i = 0; accounts != nullptr && i < kFlatAccountCount && accounts[i].access_mask != 0;
         ++i) {
        const bool writer = (accounts[i].access_mask & FILE_MAP_WRITE) != 0;
        const DWORD mask = writer ? rights.writers : rights.readers;
        if (mask == 0)
            continue;
        PSID sid = nullptr;
        const bool found = CComUty::getAccountSid(accounts[i].account_name, &sid);
        const bool added = found && add(sid, mask);
        const DWORD error = found ? GetLastError() : ERROR_NONE_MAPPED;
        CComUty::heapFree(&sid);
        if (!added) {
            SetLastError(error);
            return false;
        }
    }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl(), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return true;
}
