// Who may own and write what the product uses. From the product's own folder
// below the profile folder down, a file, a folder or a mapping object is used
// only when its owner is trusted: SYSTEM, Administrators, TrustedInstaller, or
// this process's own user (who can only harm itself); and when its DACL lets
// no one else change it. Any local user may create files and folders under
// the profile folder and owns what it creates: such an object keeps WRITE_DAC
// and the handles its maker opened, so nothing it says or holds may be
// trusted. An object a trusted account owns but whose DACL grants another
// account write, delete or a change of its rights is as much that account's.
//
// Once checked, an object is used through the handle that was checked (a
// CheckedFile, a PinnedFolders chain of path_identity.h), never again by a
// path alone.
#pragma once

#include <windows.h>

#include <accctrl.h>

#include <string>
#include <vector>

namespace tq {

// An owner as read from an object: a copy of its SID, or none (Wine leaves
// an object made without a descriptor unowned).
class OwnerSid {
  public:
    bool present() const noexcept { return present_; }
    PSID get() const noexcept { return present_ ? const_cast<BYTE*>(sid_) : nullptr; }
    // Copies sid; null makes the owner none. False for a SID that is not valid.
    bool assign(PSID sid) noexcept;
    // A trusted owner whose object's DACL lets another account change it.
    void set_others_may_write() noexcept { others_may_write_ = true; }
    bool others_may_write() const noexcept { return others_may_write_; }
    // "S-1-5-18", "none", or "S-1-5-18 (its DACL lets others write)".
    std::string text() const;

  private:
    BYTE sid_[SECURITY_MAX_SID_SIZE] = {};
    bool present_ = false;
    bool others_may_write_ = false;
};

// Whether sid may own what the product uses: SYSTEM, Administrators,
// TrustedInstaller, this process's user, or the default owner its token
// gives the objects it creates (under Wine the user's primary group, not the
// user, so an object this same account made carries it). False, with the
// last error, when this process's own SIDs cannot be read.
bool is_trusted_owner(PSID sid, bool& trusted);

// Whom an object's DACL may let change it besides the trusted owners above.
enum class TrustScope {
    kProduct, // no one else
    kArea,    // the status area's file, folder and mapping: also the stack's writer accounts
};

// What the owner rule reads from an object: its owner and its DACL.
struct ObjectSecurity {
    OwnerSid owner;
    bool dacl_present = false; // no DACL at all grants everyone everything
    std::vector<BYTE> dacl;    // the ACL's bytes, when present
};

// The owner and DACL of an open object (a file or folder, SE_FILE_OBJECT; a
// mapping, SE_KERNEL_OBJECT): ERROR_SUCCESS, or the system's error
// (ERROR_ACCESS_DENIED for a handle without READ_CONTROL).
//
// Test seam: Wine cannot set a file's owner (it derives one from the Unix
// owner of the file: every file a test makes is this user's) and keeps no
// DACL of its own on a file (it derives one from the Unix mode bits), so
// tests replace this query to see a file or folder owned by another account
// or granting others rights. Nothing else replaces it.
// set_security_query(nullptr) restores the real one; it returns the query it
// replaces. Not for use while another thread checks.
using SecurityQuery = DWORD (*)(HANDLE object, SE_OBJECT_TYPE type, ObjectSecurity& security);
SecurityQuery set_security_query(SecurityQuery query);
DWORD query_security(HANDLE object, SE_OBJECT_TYPE type, ObjectSecurity& security);

enum class OwnerVerdict {
    kTrusted,     // one of the accounts above, and a DACL that lets no one else change it
    kUntrusted,   // another account, no owner at all, or a DACL that lets another change it
    kUnreadable,  // the handle may not read its owner (no READ_CONTROL): not trusted
    kQueryFailed, // the system could not say: GetLastError() tells why
};

// The owner of object and whether the object is trusted (its owner, and its
// DACL as scope allows); owner is filled in for kTrusted and kUntrusted. The
// last error is kept unless kQueryFailed.
OwnerVerdict check_owner(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner,
                         TrustScope scope = TrustScope::kProduct);

// What a DACL guards: the meaning of the specific rights differs.
enum class GuardedKind { kFile, kFolder, kKernelObject };

// Whether an ACL lets a SID outside the trusted set change the object it
// guards: DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL, and on a
// file write or append data, on a folder delete a child (adding one is not:
// what is added is judged by its own owner where it is used), on a mapping
// map it for writing. A null acl is no DACL. False, with the last error, when
// the trusted SIDs cannot be read.
bool dacl_lets_others_write(const ACL* acl, GuardedKind kind, TrustScope scope, bool& others);

} // namespace tq
