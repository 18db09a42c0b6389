#include "shm/stack_security.h"

#include "access/com_uty.h"
#include "access/security_dacl.h"
#include "shm/record_layout.h"
#include "util/account_lookup.h"
#include "util/win_handles.h"

namespace {

constexpr WELL_KNOWN_SID_TYPE kOwnAccounts[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
constexpr size_t kOwnCount = sizeof kOwnAccounts / sizeof kOwnAccounts[0];
constexpr size_t kMaxEntries = 8; // the own three and the table's five
constexpr DWORD kAclSize =
    sizeof(ACL) + kMaxEntries * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE); // 648

// The grants of one build and the SIDs they name, held until it is built:
// one entry per account, the first that names it deciding; mask 0 adds none.
class StackGrants {
  public:
    StackGrants() = default;
    StackGrants(const StackGrants&) = delete;
    StackGrants& operator=(const StackGrants&) = delete;
    ~StackGrants() {
        tq::LastErrorKeeper keep; // a failed build's error goes to its caller
        if (user_ != nullptr)
            ReleaseProcessSID(user_);
        for (PSID& sid : tableSids_)
            CComUty::heapFree(&sid);
    }

    bool addOwn(const StackObjectRights& rights) {
        for (size_t i = 0; i < kOwnCount; ++i) {
            own_[i].size = sizeof own_[i].bytes;
            if (!CreateWellKnownSid(kOwnAccounts[i], nullptr, own_[i].get(), &own_[i].size))
                return false;
            add(own_[i].get(), rights.own);
        }
        if (!GetProcessSID(&user_))
            return false;
        add(user_, rights.own);
        return true;
    }

    // The table's accounts, writers or readers by their mapping rights; an
    // unknown account fails with ERROR_NONE_MAPPED.
    bool addTable(const SetDaclTbl* accounts, const StackObjectRights& rights) {
        for (size_t i = 0;
             accounts != nullptr && i < kFlatAccountCount && accounts[i].access_mask != 0; ++i) {
            const bool writer = (accounts[i].access_mask & FILE_MAP_WRITE) != 0;
            const DWORD mask = writer ? rights.writers : rights.readers;
            if (mask == 0)
                continue;
            PSID& sid = tableSids_[i];
            if (!CComUty::getAccountSid(accounts[i].account_name, &sid)) {
                CComUty::heapFree(&sid);
                SetLastError(ERROR_NONE_MAPPED);
                return false;
            }
            add(sid, mask);
        }
        return true;
    }

    tq::DescriptorTable table() const { return {grants_, count_, kAclSize, true, nullptr}; }

  private:
    void add(PSID sid, DWORD mask) {
        if (mask == 0)
            return;
        for (size_t i = 0; i < count_; ++i)
            if (EqualSid(sid, grants_[i].sid))
                return;
        grants_[count_++] = {sid, nullptr, mask, 0};
    }

    tq::AccountSid own_[kOwnCount];
    PSID user_ = nullptr;
    PSID tableSids_[kFlatAccountCount] = {};
    tq::AceGrant grants_[kMaxEntries] = {};
    size_t count_ = 0;
};

} // namespace

bool StackObjectSecurity::build(const SetDaclTbl* accounts, const StackObjectRights& rights) {
    StackGrants grants;
    return grants.addOwn(rights) && grants.addTable(accounts, rights) &&
           descriptor_.build(grants.table()) == tq::DescriptorStep::kBuilt;
}
