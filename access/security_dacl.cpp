// CSecurityDACL: builds the new protected DACL from the account table and
// writes it to a file, folder or registry key. Each step reports its own
// failure and releases what it holds; its caller adds its "() err!" line.
#include "access/security_dacl.h"

#include <atomic>
#include <vector>

#include "access/com_uty.h"
#include "access/inst_logger.h"
#include "access/registry_manager.h"
#include "util/security_descriptor.h"
#include "util/win_handles.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"SecurityDACL";

#define DACL_ERROR(...) INST_LOG(inst_log::kError, __VA_ARGS__)

constexpr SECURITY_INFORMATION kDaclPart = DACL_SECURITY_INFORMATION;

std::atomic<CSecurityDACL::SetFileSecurityFunction> gSetFileSecurity{&SetFileSecurityW};
std::atomic<CSecurityDACL::SetHandleSecurityFunction> gSetHandleSecurity{&SetKernelObjectSecurity};

// The file or folder a grant writes: by its path, or through a handle that
// its caller checked and holds (and then with the owner, when one is given).
struct FileTarget {
    const FileInfo& info;
    HANDLE handle = nullptr;
    PSID owner = nullptr;
};

BOOL readFileSecurity(const FileTarget& target, PSECURITY_DESCRIPTOR descriptor, DWORD size,
                      DWORD* needed) {
    if (target.handle != nullptr)
        return GetKernelObjectSecurity(target.handle, kDaclPart, descriptor, size, needed);
    return GetFileSecurityW(target.info.path.c_str(), kDaclPart, descriptor, size, needed);
}

std::wstring lastErrorText() {
    return CInstLogger::getErrorMessage(GetLastError());
}
std::wstring statusText(LONG status) {
    return CInstLogger::getErrorMessage(static_cast<uint32_t>(status));
}

// The new DACL's blocks are of the process heap, as every security buffer
// of the grant is.
void* heapBlock(DWORD size) {
    void* block = nullptr;
    CComUty::heapAllock(size, &block);
    return block;
}
void releaseHeapBlock(void* block) {
    CComUty::heapFree(&block);
}
const tq::AclBlocks kHeapBlocks = {&heapBlock, &releaseHeapBlock};

// The working set of one grant: the new descriptor, which owns its ACL, and
// the object's descriptor as read (DACL part). The block is released on
// every path; releasing twice is harmless because a release nulls the slot.
struct AccessControlSet {
    tq::SecurityDescriptor newSD{kHeapBlocks};
    PSECURITY_DESCRIPTOR pFileSD = nullptr;

    AccessControlSet() = default;
    AccessControlSet(const AccessControlSet&) = delete;
    AccessControlSet& operator=(const AccessControlSet&) = delete;
    ~AccessControlSet() { releaseBlocks(); }
    void releaseBlocks() { CComUty::heapFree(&pFileSD); }
};

struct UserSidAndAccessMask {
    PSID lpUserSid = nullptr; // heap block
    uint32_t accessMask = 0;
    BYTE inheritFlags = 0;
};

// The resolved accounts in table order; their SIDs are released on every path.
class ResolvedAccounts {
  public:
    ResolvedAccounts() = default;
    ResolvedAccounts(const ResolvedAccounts&) = delete;
    ResolvedAccounts& operator=(const ResolvedAccounts&) = delete;
    ~ResolvedAccounts() { release(); }
    void release() {
        for (UserSidAndAccessMask& account : accounts_)
            CComUty::heapFree(&account.lpUserSid);
        accounts_.clear();
    }
    UserSidAndAccessMask& add(uint32_t accessMask, BYTE inheritFlags) {
        accounts_.push_back({nullptr, accessMask, inheritFlags});
        return accounts_.back();
    }
    void dropLast() { accounts_.pop_back(); }
    // One access-allowed entry per account, in table order.
    std::vector<tq::AceGrant> grants() const {
        std::vector<tq::AceGrant> grants;
        grants.reserve(accounts_.size());
        for (const UserSidAndAccessMask& account : accounts_)
            grants.push_back(
                {account.lpUserSid, nullptr, account.accessMask, account.inheritFlags});
        return grants;
    }

  private:
    std::vector<UserSidAndAccessMask> accounts_;
};

bool isArgumentCorrect(const FileInfo& fileInfo, const UserAccessInfo* userAccessInfo) {
    if (fileInfo.path.empty() || fileInfo.type == kSecurityTypeNone) {
        DACL_ERROR(L"Argument fileInfo faild.");
        DACL_ERROR(L"isArgumentCorrect() err!");
        return false;
    }
    // Only the first entry is examined; later ones may carry mask 0.
    if (!userAccessInfo || userAccessInfo[0].accountName.empty() ||
        userAccessInfo[0].accessMask == 0) {
        DACL_ERROR(L"Argument userAccessInfo faild.");
        DACL_ERROR(L"isArgumentCorrect() err!");
        return false;
    }
    return true;
}

// Looks up every account up to the first empty name.
bool getAccountSid(const UserAccessInfo* userAccessInfo, ResolvedAccounts& accounts) {
    for (const UserAccessInfo* entry = userAccessInfo; !entry->accountName.empty(); ++entry) {
        UserSidAndAccessMask& account = accounts.add(entry->accessMask, entry->inheritFlags);
        if (!CComUty::getAccountSid(entry->accountName, &account.lpUserSid)) {
            accounts.dropLast(); // its slot is already released
            DACL_ERROR(L"getAccountSid() err!");
            return false;
        }
    }
    return true;
}

// ACL header plus one access-allowed entry per account; a folder gets room for two.
DWORD getNewAclSize(int32_t type, const std::vector<tq::AceGrant>& grants) {
    return tq::acl_room(grants.data(), grants.size(), type == kSecurityTypeFolder ? 2 : 1);
}

// The lines of a failed build, innermost first: the failed call's own, with
// the error's text, then each step's around it up to the grant's. Where the
// protection or the owner fails, the branch that would have written the
// descriptor adds its line.
struct BuildFailure {
    tq::DescriptorStep step;
    const wchar_t* failedCall; // "%ls" takes the error's text; null when the call reports itself
    const wchar_t* chain[4];   // ends at the first null
};
constexpr BuildFailure kBuildFailures[] = {
    {tq::DescriptorStep::kInitializeDescriptor,
     L"InitializeSecurityDescriptor() err! (%ls)",
     {L"InitializeSecurityDescriptor() err!"}},
    {tq::DescriptorStep::kAllocateAcl,
     nullptr, // CComUty::heapAllock
     {L"CComUty::heapAllock() err!", L"initializeAcl() err!", L"createNewACLtoSetNewSD() err!",
      L"setSecurityDescriptorControl() err!"}},
    {tq::DescriptorStep::kInitializeAcl,
     L"InitializeAcl() err! (%ls)",
     {L"initializeAcl() err!", L"createNewACLtoSetNewSD() err!",
      L"setSecurityDescriptorControl() err!"}},
    {tq::DescriptorStep::kAddAce,
     L"AddAccessAllowedAceEx() err! (%ls)",
     {L"addAccessAllowedAce() err!", L"createNewACLtoSetNewSD() err!",
      L"setSecurityDescriptorControl() err!"}},
    {tq::DescriptorStep::kSetDacl,
     L"SetSecurityDescriptorDacl() err! (%ls)",
     {L"setNewSD() err!", L"createNewACLtoSetNewSD() err!",
      L"setSecurityDescriptorControl() err!"}},
    {tq::DescriptorStep::kProtect,
     L"GetSecurityDescriptorControl() err! (%ls)",
     {L"setSecurityDescriptorControl() err!"}},
};

const wchar_t* branchName(bool registry) {
    return registry ? L"setRegistrySecurity" : L"setFileFolderSecurity";
}

void reportBuildFailure(tq::DescriptorStep step, const FileTarget& target, bool registry) {
    const std::wstring error = lastErrorText();
    if (step == tq::DescriptorStep::kSetOwner) { // written with the DACL, so failing as its write
        DACL_ERROR(L"SetFileSecurity() err! FILE[%ls], (%ls)", target.info.path.c_str(),
                   error.c_str());
        DACL_ERROR(L"%ls() err!", branchName(registry));
        return;
    }
    for (const BuildFailure& failure : kBuildFailures) {
        if (failure.step != step)
            continue;
        if (failure.failedCall != nullptr)
            DACL_ERROR(failure.failedCall, error.c_str());
        for (const wchar_t* line : failure.chain)
            if (line != nullptr)
                DACL_ERROR(L"%ls", line);
        if (step == tq::DescriptorStep::kProtect)
            DACL_ERROR(L"%ls() err!", branchName(registry));
    }
}

// The new descriptor from the table: protected, one access-allowed entry
// per account in table order, and the owner when one is given.
bool buildNewDacl(const FileTarget& target, const UserAccessInfo* userAccessInfo, bool registry,
                  AccessControlSet& set) {
    ResolvedAccounts accounts;
    if (!getAccountSid(userAccessInfo, accounts)) {
        accounts.release();
        DACL_ERROR(L"getAccountSid() err!");
        DACL_ERROR(L"setSecurityDescriptorControl() err!");
        return false;
    }
    const std::vector<tq::AceGrant> grants = accounts.grants();
    const DWORD size = getNewAclSize(target.info.type, grants);
    const tq::DescriptorStep failed =
        set.newSD.build({grants.data(), grants.size(), size, true, target.owner});
    if (failed != tq::DescriptorStep::kBuilt) {
        reportBuildFailure(failed, target, registry);
        return false;
    }
    return true; // the ACL holds copies of the SIDs; accounts releases its own
}

// What is left of the control step once the builder protects the DACL: the
// control word of the descriptor read from the object, read as a check of it.
bool setSecurityDescriptorControl(AccessControlSet& set) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(set.pFileSD, &control, &revision)) {
        DACL_ERROR(L"GetSecurityDescriptorControl() err! (%ls)", lastErrorText().c_str());
        return false;
    }
    return true;
}

bool getFileFolderSID(const FileTarget& target, AccessControlSet& set) {
    // An empty first block that cannot be had is no reason to stop: the read
    // below asks for the size either way.
    if (!CComUty::heapAllock(0, &set.pFileSD))
        DACL_ERROR(L"myheapalloc() err!");
    DWORD size = 0;
    DWORD needed = 0;
    BOOL read = readFileSecurity(target, set.pFileSD, size, &needed);
    DWORD error = read ? ERROR_SUCCESS : GetLastError();
    while (!read && error == ERROR_INSUFFICIENT_BUFFER && needed > size &&
           CComUty::heapAllock(needed, &set.pFileSD)) {
        size = needed;
        read = readFileSecurity(target, set.pFileSD, size, &needed);
        error = read ? ERROR_SUCCESS : GetLastError();
    }
    if (!read) {
        DACL_ERROR(L"GetFileSecurity() Error (%ls)", CInstLogger::getErrorMessage(error).c_str());
        set.releaseBlocks();
        DACL_ERROR(L"getFileFolderSID() err!");
        return false;
    }
    return true;
}

bool writeFileSecurity(const FileTarget& target, AccessControlSet& set) {
    if (target.handle == nullptr)
        return gSetFileSecurity.load()(target.info.path.c_str(), kDaclPart, set.newSD.get());
    // The owner, when given, is in the new descriptor.
    const SECURITY_INFORMATION parts =
        target.owner != nullptr ? kDaclPart | OWNER_SECURITY_INFORMATION : kDaclPart;
    return gSetHandleSecurity.load()(target.handle, parts, set.newSD.get());
}

bool setFileFolderSecurity(const FileTarget& target, AccessControlSet& set) {
    if (!getFileFolderSID(target, set))
        return false;
    if (!setSecurityDescriptorControl(set)) {
        set.releaseBlocks();
        DACL_ERROR(L"setSecurityDescriptorControl() err!");
        return false;
    }
    if (!writeFileSecurity(target, set)) {
        const std::wstring error = lastErrorText();
        DACL_ERROR(L"SetFileSecurity() err! FILE[%ls], (%ls)", target.info.path.c_str(),
                   error.c_str());
        set.releaseBlocks();
        return false;
    }
    set.releaseBlocks();
    return true;
}

bool getRegistrySID(HKEY hKey, AccessControlSet& set) {
    // Unlike the file branch, no empty first block means no read.
    if (!CComUty::heapAllock(0, &set.pFileSD)) {
        DACL_ERROR(L"CComUty::heapAllock(() err!");
        return false;
    }
    DWORD size = 0;
    LONG status = RegGetKeySecurity(hKey, kDaclPart, set.pFileSD, &size);
    if (status == ERROR_INSUFFICIENT_BUFFER) {
        if (!CComUty::heapAllock(size, &set.pFileSD)) {
            DACL_ERROR(L"CComUty::heapAllock(() err!");
            return false;
        }
        status = RegGetKeySecurity(hKey, kDaclPart, set.pFileSD, &size);
    }
    if (status != ERROR_SUCCESS) {
        DACL_ERROR(L"RegGetKeySecurity() Error (%ls)", statusText(status).c_str());
        return false;
    }
    return true;
}

bool setRegistrySecurity(const FileInfo& fileInfo, AccessControlSet& set) {
    HKEY opened = nullptr;
    if (!CRegistryManager::openRegistry(fileInfo.hTopKey, fileInfo.path, opened)) {
        set.releaseBlocks();
        DACL_ERROR(L"CRegistryManager::openRegistory(%ls) err!", fileInfo.path.c_str());
        return false;
    }
    tq::UniqueRegKey key(opened);
    if (!getRegistrySID(key.get(), set)) {
        set.releaseBlocks();
        key.reset();
        DACL_ERROR(L"getRegistrySID() err!");
        return false;
    }
    if (!setSecurityDescriptorControl(set)) {
        set.releaseBlocks();
        key.reset();
        DACL_ERROR(L"setSecurityDescriptorControl() err!");
        return false;
    }
    const LONG status = RegSetKeySecurity(key.get(), kDaclPart, set.newSD.get());
    set.releaseBlocks();
    key.reset();
    if (status != ERROR_SUCCESS) {
        DACL_ERROR(L"SetFileSecurity() err! registry[%ls], (%ls)", fileInfo.path.c_str(),
                   statusText(status).c_str());
        return false;
    }
    return true;
}

bool grant(const FileTarget& target, const UserAccessInfo* userAccessInfo) {
    const FileInfo& fileInfo = target.info;
    if (!isArgumentCorrect(fileInfo, userAccessInfo))
        return false;

    // A handle is always a file's or folder's.
    const bool registry = target.handle == nullptr && fileInfo.type == kSecurityTypeRegistry;
    AccessControlSet set;
    if (!buildNewDacl(target, userAccessInfo, registry, set))
        return false;
    const bool applied =
        registry ? setRegistrySecurity(fileInfo, set) : setFileFolderSecurity(target, set);
    set.releaseBlocks();
    if (!applied) {
        DACL_ERROR(L"%ls() err!", branchName(registry));
        return false;
    }
    return true;
}

} // namespace

bool CSecurityDACL::setSecurity(const FileInfo& fileInfo, const UserAccessInfo* userAccessInfo) {
    return grant(FileTarget{fileInfo}, userAccessInfo);
}

bool CSecurityDACL::setSecurity(HANDLE object, const FileInfo& fileInfo,
                                const UserAccessInfo* userAccessInfo, PSID owner) {
    if (object == nullptr || object == INVALID_HANDLE_VALUE) {
        DACL_ERROR(L"Argument fileInfo faild.");
        DACL_ERROR(L"isArgumentCorrect() err!");
        return false;
    }
    return grant(FileTarget{fileInfo, object, owner}, userAccessInfo);
}

CSecurityDACL::SetHandleSecurityFunction
CSecurityDACL::setHandleSecurityFunction(SetHandleSecurityFunction function) {
    return gSetHandleSecurity.exchange(function ? function : &SetKernelObjectSecurity);
}

CSecurityDACL::SetFileSecurityFunction
CSecurityDACL::setFileSecurityFunction(SetFileSecurityFunction function) {
    return gSetFileSecurity.exchange(function ? function : &SetFileSecurityW);
}
