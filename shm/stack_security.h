// Security of the stack's own objects (its claim, its process record, its
// stop event): open to SYSTEM, Administrators and the stack process's own
// account, and to the accounts of its table as given, to no one else.
#pragma once

#include <windows.h>

#include "shm/lumoShmAccessPrvInfo.h"
#include "util/security_descriptor.h"

// Rights per kind of account; 0 leaves that kind out.
struct StackObjectRights {
    DWORD own;     // SYSTEM, Administrators, this process's user
    DWORD writers; // the table's accounts that may write the area
    DWORD readers; // the table's accounts that may only read it
};

// A protected descriptor, so nothing is inherited from a folder that another
// account may have made; one entry per account, the first kind that names it
// deciding. Valid while the object lives.
class StackObjectSecurity {
  public:
    // accounts: the mapping's account table (ends at mask 0), or null for
    // the own accounts alone. false with the last error (an unknown account:
    // ERROR_NONE_MAPPED).
    bool build(const SetDaclTbl* accounts, const StackObjectRights& rights);
    SECURITY_ATTRIBUTES* attributes() { return descriptor_.attributes(); }
    PACL dacl() { return descriptor_.dacl(); }

  private:
    tq::SecurityDescriptor descriptor_;
};
