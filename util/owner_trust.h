// Who may own what the product uses. From the product's own folder below the
// profile folder down, a file, a folder or a mapping object is used only when
// its owner is trusted: SYSTEM, Administrators, TrustedInstaller, or this
// process's own user (who can only harm itself). Any local user may create
// files and folders under the profile folder and owns what it creates: such
// an object keeps WRITE_DAC and the handles its maker opened, so nothing it
// says or holds may be trusted.
//
// Once checked, an object is used through the handle that was checked (a
// CheckedFile, a PinnedFolders chain of path_identity.h), never again by a
// path alone.
#pragma once

#include <windows.h>

#include <accctrl.h>

#include <string>

namespace tq {

// An owner as read from an object: a copy of its SID, or none (Wine leaves
// an object made without a descriptor unowned).
class OwnerSid {
  public:
    bool present() const noexcept { return present_; }
    PSID get() const noexcept { return present_ ? const_cast<BYTE*>(sid_) : nullptr; }
    // Copies sid; null makes the owner none. False for a SID that is not valid.
    bool assign(PSID sid) noexcept;
    // "S-1-5-18", or "none".
    std::string text() const;

  private:
    BYTE sid_[SECURITY_MAX_SID_SIZE] = {};
    bool present_ = false;
};

// Whether sid may own what the product uses: SYSTEM, Administrators,
// TrustedInstaller, this process's user, or the default owner its token
// gives the objects it creates (under Wine the user's primary group, not the
// user, so an object this same account made carries it). False, with the
// last error, when this process's own SIDs cannot be read.
bool is_trusted_owner(PSID sid, bool& trusted);

// The owner of an open object (a file or folder, SE_FILE_OBJECT; a mapping,
// SE_KERNEL_OBJECT), read with GetSecurityInfo: ERROR_SUCCESS, or the
// system's error (ERROR_ACCESS_DENIED for a handle without READ_CONTROL).
//
// Test seam: Wine cannot set a file's owner (it derives one from the Unix
// owner of the file: every file a test makes is this user's), so tests
// replace this query to see a file or folder owned by another account.
// Nothing else replaces it. set_owner_query(nullptr) restores the real one;
// it returns the query it replaces. Not for use while another thread checks.
using OwnerQuery = DWORD (*)(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner);
OwnerQuery set_owner_query(OwnerQuery query);
DWORD query_owner(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner);

enum class OwnerVerdict {
    kTrusted,     // one of the accounts above
    kUntrusted,   // another account, or no owner at all
    kUnreadable,  // the handle may not read its owner (no READ_CONTROL): not trusted
    kQueryFailed, // the system could not say: GetLastError() tells why
};

// The owner of object and whether it is trusted; owner is filled in for
// kTrusted and kUntrusted. The last error is kept unless kQueryFailed.
OwnerVerdict check_owner(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner);

} // namespace tq
