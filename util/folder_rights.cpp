/*
 * Turns a folder kind into a table of account names, masks and inheritance flags, and that table
 * into a protected security descriptor. The entries carry names without SIDs. A look-up object
 * passed to the descriptor's build supplies each SID while the entries are added.
 */
#include "util/folder_rights.h"

#include "util/account_lookup.h"

namespace tq {
namespace {

constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE; // 3
constexpr BYTE kThisFolderOnly = 0;
constexpr BYTE kNewFilesOnly = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE; // 9

// Built-in accounts by their well-known SIDs, whatever the system's
// language; any other by a look-up on the local computer.
class FolderAccounts final : public AccountLookUp {
  public:
    // The SID returned lies in this object's one buffer, so the next call overwrites it. A
    // built-in account that fails gives null at once and is not tried by name.
    PSID sid_of(const wchar_t* account) override {
        switch (builtin_account_sid(account, sid_)) {
        case BuiltinAccount::kResolved:
            return sid_.get();
        case BuiltinAccount::kFailed:
            return nullptr;
        case BuiltinAccount::kNotBuiltin:
            break;
        }
        DWORD size = sizeof sid_.bytes;
        wchar_t domain[256];
        DWORD domainChars = 256;
        SID_NAME_USE use = SidTypeUnknown;
        if (!lookup_account_name(account, sid_.get(), &size, domain, &domainChars, &use))
            return nullptr;
        return sid_.get();
    }

  private:
    AccountSid sid_;
};

} // namespace

std::vector<FolderGrant> folder_grants(FolderKind kind,
                                       const std::vector<DataFolderAccount>& data) {
    std::vector<FolderGrant> table = {{L"SYSTEM", kFolderFullControl, kInherited},
                                      {L"Administrators", kFolderFullControl, kInherited}};
    if (kind == FolderKind::kData)
        for (const DataFolderAccount& account : data)
            table.push_back(
                {account.name, account.writer ? kDataWriterRights : kDataReaderRights, kInherited});
    table.push_back({L"Users", kFolderReadExecute, kInherited});
    if (kind == FolderKind::kLog) {
        // A separate entry, because FILE_ADD_FILE on a folder is the same bit (0x2) as
        // FILE_WRITE_DATA on a file: merged into the inheritable entry above, it would reach the
        // files.
        table.push_back({L"Users", FILE_ADD_FILE, kThisFolderOnly});
        table.push_back({L"CREATOR OWNER", kFolderModify, kNewFilesOnly});
    }
    return table;
}

DescriptorStep FolderSecurity::build(FolderKind kind, const std::vector<DataFolderAccount>& data) {
    const std::vector<FolderGrant> table = folder_grants(kind, data);
    // These entries point into the strings of table, which must stay alive and unchanged until the
    // build returns. For two data accounts there are five entries: 8 + 5 * (12 + 68) = 408 bytes
    // of room.
    std::vector<AceGrant> grants;
    grants.reserve(table.size());
    for (const FolderGrant& grant : table)
        grants.push_back({nullptr, grant.account.c_str(), grant.mask, grant.inheritance});
    // Room for any SID: the accounts are looked up while the entries are added.
    const DWORD room = static_cast<DWORD>(
        sizeof(ACL) + grants.size() * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE));
    FolderAccounts lookUp;
    return descriptor_.build({grants.data(), grants.size(), room, true, nullptr}, &lookUp);
}

} // namespace tq
