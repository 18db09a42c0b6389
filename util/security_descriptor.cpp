#include "util/security_descriptor.h"

#include <utility>

#include "util/win_handles.h"

namespace tq {
namespace {

constexpr DWORD kAllowedAceBaseSize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD); // the SID follows

void* local_block(DWORD size) {
    return LocalAlloc(LPTR, size);
}
void release_local_block(void* block) {
    LocalFree(block);
}

} // namespace

const AclBlocks kLocalAclBlocks = {&local_block, &release_local_block};

DWORD acl_room(const AceGrant* grants, size_t count, DWORD entries_per_grant) {
    DWORD size = sizeof(ACL);
    for (size_t i = 0; i < count; ++i)
        size += entries_per_grant * (kAllowedAceBaseSize + GetLengthSid(grants[i].sid));
    return size;
}

SecurityDescriptor::~SecurityDescriptor() {
    if (acl_ != nullptr) {
        LastErrorKeeper keep; // a failed build's error outlives its descriptor
        blocks_.release(std::exchange(acl_, nullptr));
    }
}

void* SecurityDescriptor::release_acl() noexcept {
    return std::exchange(acl_, nullptr);
}

DescriptorStep SecurityDescriptor::build(const DescriptorTable& table,
                                         AccountLookUp* lookUp) noexcept {
    if (acl_ != nullptr)
        blocks_.release(std::exchange(acl_, nullptr)); // built again
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION))
        return DescriptorStep::kInitializeDescriptor;
    acl_ = blocks_.allocate(table.acl_size);
    if (acl_ == nullptr)
        return DescriptorStep::kAllocateAcl;
    if (!InitializeAcl(dacl(), table.acl_size, ACL_REVISION))
        return DescriptorStep::kInitializeAcl;
    for (size_t i = 0; i < table.count; ++i) {
        const AceGrant& grant = table.grants[i];
        PSID sid = grant.sid;
        if (sid == nullptr) {
            if (lookUp == nullptr)
                SetLastError(ERROR_INVALID_PARAMETER);
            else
                sid = lookUp->sid_of(grant.account);
            if (sid == nullptr)
                return DescriptorStep::kLookUpAccount;
        }
        if (!AddAccessAllowedAceEx(dacl(), ACL_REVISION, grant.inheritance, grant.mask, sid))
            return DescriptorStep::kAddAce;
    }
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl(), FALSE))
        return DescriptorStep::kSetDacl;
    if (table.owner != nullptr && (!CopySid(sizeof owner_.bytes, owner_.get(), table.owner) ||
                                   !SetSecurityDescriptorOwner(&descriptor_, owner_.get(), FALSE)))
        return DescriptorStep::kSetOwner;
    if (table.protect &&
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return DescriptorStep::kProtect;
    return DescriptorStep::kBuilt;
}

} // namespace tq
