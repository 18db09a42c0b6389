// The one builder of security descriptors: an absolute descriptor whose DACL
// holds one access-allowed entry per grant of a table, in table order,
// protected or not, with an owner or none. The descriptor owns its ACL block
// and its copy of the owner's SID, and is valid while it lives.
//
// A build runs its steps in a fixed order and stops at the first that
// fails, naming it, with the thread's last error from the failed call, so
// that each caller reports the step in its own words.
#pragma once

#include <windows.h>

#include <cstddef>

#include "util/account_lookup.h"

namespace tq {

// One access-allowed entry (ACL revision 2): for a SID, or for an account
// name that the caller's look-up turns into one when its entry is added.
struct AceGrant {
    PSID sid;               // null: account names the trustee
    const wchar_t* account; // used only when sid is null
    DWORD mask;
    BYTE inheritance; // ACE flags: OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE, INHERIT_ONLY_ACE
};

struct DescriptorTable {
    const AceGrant* grants;
    size_t count;
    DWORD acl_size; // bytes, header included; acl_room gives the entries' own room
    bool protect;   // SE_DACL_PROTECTED: nothing is inherited from a parent
    PSID owner;     // null: the descriptor names no owner
};

// The room of an ACL for grants that all carry their SIDs: the header and,
// per grant, entries_per_grant access-allowed entries of its SID.
DWORD acl_room(const AceGrant* grants, size_t count, DWORD entries_per_grant = 1);

// The steps of a build, in the order they run.
enum class DescriptorStep {
    kBuilt,                // no step failed
    kInitializeDescriptor, // InitializeSecurityDescriptor
    kAllocateAcl,          // the ACL's block
    kInitializeAcl,        // InitializeAcl
    kLookUpAccount,        // the caller's look-up, which has reported its failure
    kAddAce,               // AddAccessAllowedAceEx
    kSetDacl,              // SetSecurityDescriptorDacl
    kSetOwner,             // CopySid, SetSecurityDescriptorOwner
    kProtect,              // SetSecurityDescriptorControl
};

// Where ACL blocks come from (zero-filled; null with the last error, the
// failure reported by the allocator if it reports) and go back to.
struct AclBlocks {
    void* (*allocate)(DWORD size);
    void (*release)(void* block);
};
extern const AclBlocks kLocalAclBlocks; // LocalAlloc(LPTR) and LocalFree

// The caller's way from an account name to a SID.
class AccountLookUp {
  public:
    // The account's SID, valid until the next call or the end of the build;
    // null when it cannot be had, the failure reported by the look-up and
    // left in the thread's last error.
    virtual PSID sid_of(const wchar_t* account) = 0;

  protected:
    ~AccountLookUp() = default;
};

class SecurityDescriptor {
  public:
    explicit SecurityDescriptor(const AclBlocks& blocks = kLocalAclBlocks) noexcept
        : blocks_(blocks) {}
    ~SecurityDescriptor();
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    // Builds the descriptor (anew, when built before): the descriptor, the ACL, each grant's
    // entry (an account looked up just before its entry is added), the DACL
    // (present, not defaulted), the owner, the protection. A grant naming an
    // account without a look-up fails kLookUpAccount with
    // ERROR_INVALID_PARAMETER.
    DescriptorStep build(const DescriptorTable& table, AccountLookUp* lookUp = nullptr) noexcept;

    SECURITY_DESCRIPTOR* get() noexcept { return &descriptor_; }
    PACL dacl() const noexcept { return static_cast<PACL>(acl_); }
    // Attributes that name the descriptor.
    SECURITY_ATTRIBUTES* attributes(BOOL inherit = FALSE) noexcept {
        attributes_ = {sizeof attributes_, &descriptor_, inherit};
        return &attributes_;
    }
    // Hands the ACL's block to the caller, who releases it the blocks' way;
    // the descriptor, or a copy of it, still points at it.
    void* release_acl() noexcept;

  private:
    AclBlocks blocks_;
    void* acl_ = nullptr;
    AccountSid owner_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace tq
