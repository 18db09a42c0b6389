// CSecurityDACL: builds the new protected DACL from the account table and
// writes it to a file, folder or registry key. Each step reports its own
// failure and releases what it holds; its caller adds its "() err!" line.
#include "access/security_dacl.h"

#include <atomic>
#include <vector>

#include "access/com_uty.h"
#include "access/inst_logger.h"
#include "access/registry_manager.h"
#include "util/win_handles.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"SecurityDACL";

#define DACL_ERROR(...) INST_LOG(inst_log::kError, __VA_ARGS__)

constexpr DWORD kAclHeaderSize = 8;
constexpr DWORD kAllowedAceBaseSize = 8; // ACE header and mask; the SID follows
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

// The working set of one grant. Both blocks are released on every path;
// releasing twice is harmless because a release nulls the slot.
struct AccessControlSet {
    PACL pNewACL = nullptr;
    PSECURITY_DESCRIPTOR pFileSD = nullptr; // the object's descriptor as read (DACL part)
    SECURITY_DESCRIPTOR newSD{};            // absolute form, points at pNewACL

    AccessControlSet() = default;
    AccessControlSet(const AccessControlSet&) = delete;
    AccessControlSet& operator=(const AccessControlSet&) = delete;
    ~AccessControlSet() { releaseBlocks(); }
    void releaseBlocks() {
        CComUty::heapFree(&pNewACL);
        CComUty::heapFree(&pFileSD);
    }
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
    const std::vector<UserSidAndAccessMask>& list() const { return accounts_; }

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
DWORD getNewAclSize(int32_t type, const ResolvedAccounts& accounts) {
    DWORD size = kAclHeaderSize;
    for (const UserSidAndAccessMask& account : accounts.list()) {
        const DWORD sidLength = GetLengthSid(account.lpUserSid);
        size += type == kSecurityTypeFolder ? 2 * (kAllowedAceBaseSize + sidLength)
                                            : kAllowedAceBaseSize + sidLength;
    }
    return size;
}

bool initializeAcl(DWORD size, AccessControlSet& set) {
    bool ok = false;
    if (!CComUty::heapAllock(size, &set.pNewACL)) {
        DACL_ERROR(L"CComUty::heapAllock() err!");
    } else if (!InitializeAcl(set.pNewACL, size, ACL_REVISION)) {
        DACL_ERROR(L"InitializeAcl() err! (%ls)", lastErrorText().c_str());
        CComUty::heapFree(&set.pNewACL);
    } else {
        ok = true;
    }
    if (!ok)
        DACL_ERROR(L"initializeAcl() err!");
    return ok;
}

bool addAccessAllowedAce(const ResolvedAccounts& accounts, AccessControlSet& set) {
    for (const UserSidAndAccessMask& account : accounts.list()) {
        if (!AddAccessAllowedAceEx(set.pNewACL, ACL_REVISION, account.inheritFlags,
                                   account.accessMask, account.lpUserSid)) {
            DACL_ERROR(L"AddAccessAllowedAceEx() err! (%ls)", lastErrorText().c_str());
            DACL_ERROR(L"addAccessAllowedAce() err!");
            set.releaseBlocks();
            return false;
        }
    }
    return true;
}

bool setNewSD(AccessControlSet& set) {
    if (!SetSecurityDescriptorDacl(&set.newSD, TRUE, set.pNewACL, FALSE)) {
        DACL_ERROR(L"SetSecurityDescriptorDacl() err! (%ls)", lastErrorText().c_str());
        DACL_ERROR(L"setNewSD() err!");
        set.releaseBlocks();
        return false;
    }
    return true;
}

bool createNewACLtoSetNewSD(DWORD size, const ResolvedAccounts& accounts, AccessControlSet& set) {
    return initializeAcl(size, set) && addAccessAllowedAce(accounts, set) && setNewSD(set);
}

bool buildNewDacl(const FileInfo& fileInfo, const UserAccessInfo* userAccessInfo,
                  AccessControlSet& set) {
    ResolvedAccounts accounts;
    if (!getAccountSid(userAccessInfo, accounts)) {
        accounts.release();
        DACL_ERROR(L"getAccountSid() err!");
        return false;
    }
    const DWORD size = getNewAclSize(fileInfo.type, accounts);
    if (!createNewACLtoSetNewSD(size, accounts, set)) {
        accounts.release();
        DACL_ERROR(L"createNewACLtoSetNewSD() err!");
        return false;
    }
    return true; // the ACL holds copies of the SIDs; accounts releases its own
}

// Marks the new descriptor's DACL protected, so the object takes nothing from
// its parent. The call is looked up at run time in the loaded advapi32.
bool setSecurityDescriptorControl(AccessControlSet& set) {
    using SetControlFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                             SECURITY_DESCRIPTOR_CONTROL);
    HMODULE advapi = GetModuleHandleW(L"advapi32");
    FARPROC proc = advapi ? GetProcAddress(advapi, "SetSecurityDescriptorControl") : nullptr;
    if (!proc) {
        DACL_ERROR(L"GetProcAddress() err! (%ls)", lastErrorText().c_str());
        return false;
    }
    const auto setControl = reinterpret_cast<SetControlFunction>(reinterpret_cast<void*>(proc));

    SECURITY_DESCRIPTOR_CONTROL control = 0; // read as a check of the object's descriptor
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(set.pFileSD, &control, &revision)) {
        DACL_ERROR(L"GetSecurityDescriptorControl() err! (%ls)", lastErrorText().c_str());
        return false;
    }
    if (!setControl(&set.newSD, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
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
        return gSetFileSecurity.load()(target.info.path.c_str(), kDaclPart, &set.newSD);
    SECURITY_INFORMATION parts = kDaclPart;
    if (target.owner != nullptr) {
        if (!SetSecurityDescriptorOwner(&set.newSD, target.owner, FALSE))
            return FALSE;
        parts |= OWNER_SECURITY_INFORMATION;
    }
    return gSetHandleSecurity.load()(target.handle, parts, &set.newSD);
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
    const LONG status = RegSetKeySecurity(key.get(), kDaclPart, &set.newSD);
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

    AccessControlSet set;
    if (!InitializeSecurityDescriptor(&set.newSD, SECURITY_DESCRIPTOR_REVISION)) {
        DACL_ERROR(L"InitializeSecurityDescriptor() err! (%ls)", lastErrorText().c_str());
        set.releaseBlocks();
        DACL_ERROR(L"InitializeSecurityDescriptor() err!");
        return false;
    }
    if (!buildNewDacl(fileInfo, userAccessInfo, set)) {
        set.releaseBlocks();
        DACL_ERROR(L"setSecurityDescriptorControl() err!");
        return false;
    }
    // A handle is always a file's or folder's.
    const bool registry = target.handle == nullptr && fileInfo.type == kSecurityTypeRegistry;
    const bool applied =
        registry ? setRegistrySecurity(fileInfo, set) : setFileFolderSecurity(target, set);
    set.releaseBlocks();
    if (!applied) {
        DACL_ERROR(L"%ls() err!", registry ? L"setRegistrySecurity" : L"setFileFolderSecurity");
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
