#include "util/owner_trust.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <vector>

#include "layout/product_layout.h"
#include "util/account_lookup.h"
#include "util/win_handles.h"

namespace tq {
namespace {

constexpr WELL_KNOWN_SID_TYPE kTrustedAccounts[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};

// NT SERVICE\TrustedInstaller (S-1-5-80-956008885-3418522649-1831038044-
// 1853292631-2271478464), which owns what Windows installs; it has no
// well-known SID type.
struct ServiceSid {
    BYTE revision = SID_REVISION;
    BYTE subAuthorityCount = 6;
    BYTE authority[6] = {0, 0, 0, 0, 0, 5}; // SECURITY_NT_AUTHORITY
    DWORD subAuthority[6] = {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u};
};
const ServiceSid kTrustedInstaller;

// The token's user, and the default owner it gives the objects its process
// creates. Both token classes begin with the SID.
constexpr TOKEN_INFORMATION_CLASS kOwnSids[] = {TokenUser, TokenOwner};

DWORD real_security_query(HANDLE object, SE_OBJECT_TYPE type, ObjectSecurity& security) {
    // One query into a buffer that holds a usual descriptor (a header, one
    // SID and a few entries); GetSecurityInfo would ask twice, first for the
    // size, each a round trip under Wine, and the logger's start at load asks
    // per folder.
    (void)type; // files, folders and mappings alike are kernel objects here
    constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    alignas(SECURITY_DESCRIPTOR) BYTE buffer[1024];
    std::vector<BYTE> larger;
    PSECURITY_DESCRIPTOR descriptor = buffer;
    DWORD needed = 0;
    if (!GetKernelObjectSecurity(object, kParts, descriptor, sizeof buffer, &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return GetLastError();
        larger.resize(needed);
        descriptor = larger.data();
        if (!GetKernelObjectSecurity(object, kParts, descriptor, needed, &needed))
            return GetLastError();
    }
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &sid, &defaulted))
        return GetLastError();
    if (!security.owner.assign(sid))
        return ERROR_INVALID_SID;
    BOOL present = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted))
        return GetLastError();
    security.dacl_present = present && acl != nullptr;
    if (security.dacl_present) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(acl);
        security.dacl.assign(bytes, bytes + acl->AclSize);
    }
    return ERROR_SUCCESS;
}

std::atomic<SecurityQuery> g_security_query{&real_security_query};

// This process's own SIDs, read from its token once: a token's user never
// changes, and every check of an owner would otherwise open the token again
// (three calls, each a round trip under Wine; the logger's start at load
// checks a folder chain).
struct OwnSids {
    bool read = false;
    DWORD error = ERROR_SUCCESS;
    OwnerSid sids[2];
};

OwnSids read_own_sids() {
    OwnSids own;
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        own.error = GetLastError();
        return own;
    }
    for (size_t i = 0; i < 2; ++i) {
        alignas(TOKEN_USER) BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (!GetTokenInformation(token.get(), kOwnSids[i], info, sizeof info, &size) ||
            !own.sids[i].assign(*reinterpret_cast<PSID*>(info))) {
            own.error = GetLastError();
            return own;
        }
    }
    own.read = true;
    return own;
}

const OwnSids& own_sids() {
    static const OwnSids own = read_own_sids();
    return own;
}

// The stack's accounts of the status area; those that may write it (SYSTEM,
// Administrators and the stack's writer group) may write its file, folder
// and mapping.
struct StackAccount {
    const wchar_t* name;
    bool writes;
};
#define TQ_STACK_ACCOUNT(name, set) {TQ_LAYOUT_WIDE(name), tq_layout::k##set##SetWrites},
constexpr StackAccount kStackAccounts[] = {TQ_LAYOUT_STACK_ACCOUNTS(TQ_STACK_ACCOUNT)};
#undef TQ_STACK_ACCOUNT

// The writers' SIDs, looked up once; an account that does not exist on this
// machine (the stack's group where the stack is not installed) adds no one.
struct AreaWriters {
    std::vector<OwnerSid> sids;
};

AreaWriters read_area_writers() {
    AreaWriters writers;
    for (const StackAccount& account : kStackAccounts) {
        if (!account.writes)
            continue;
        AccountSid sid;
        const BuiltinAccount builtin = builtin_account_sid(account.name, sid);
        DWORD size = sizeof sid.bytes;
        wchar_t domain[256];
        DWORD domainChars = 256;
        SID_NAME_USE use = SidTypeUnknown;
        if (builtin == BuiltinAccount::kResolved ||
            (builtin == BuiltinAccount::kNotBuiltin &&
             lookup_account_name(account.name, sid.get(), &size, domain, &domainChars, &use))) {
            writers.sids.emplace_back();
            writers.sids.back().assign(sid.get());
        }
    }
    return writers;
}

const AreaWriters& area_writers() {
    static const AreaWriters writers = read_area_writers();
    return writers;
}

// Rights that change an object or what it holds, by kind (the specific bits
// mean other things for each). On a folder, FILE_ADD_FILE and
// FILE_ADD_SUBDIRECTORY (the bits of write and append data) only add a name,
// whose object is judged by its own owner where it is used, and the log
// folders grant every user the first; deleting a child is the folder's
// write. On a section 0x4 is SECTION_MAP_READ; 0x2 is SECTION_MAP_WRITE, and
// EVENT_MODIFY_STATE or SEMAPHORE_MODIFY_STATE on those objects.
constexpr DWORD kCommonWrites = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kFileWrites = kCommonWrites | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kFolderWrites = kCommonWrites | FILE_DELETE_CHILD;
constexpr DWORD kKernelObjectWrites = kCommonWrites | SECTION_MAP_WRITE;

DWORD writes_of(GuardedKind kind) {
    switch (kind) {
    case GuardedKind::kFile:
        return kFileWrites;
    case GuardedKind::kFolder:
        return kFolderWrites;
    case GuardedKind::kKernelObject:
        break;
    }
    return kKernelObjectWrites;
}

// CREATOR OWNER and OWNER RIGHTS stand for the owner, who is judged as owner.
constexpr WELL_KNOWN_SID_TYPE kOwnerStandIns[] = {WinCreatorOwnerSid, WinCreatorOwnerRightsSid};

// The SID of an entry that allows access, or null for any other entry.
PSID allowed_sid(const ACE_HEADER* header, ACCESS_MASK& mask) {
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        mask = ace->Mask;
        return const_cast<DWORD*>(&ace->SidStart);
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
        mask = ace->Mask;
        const BYTE* sid = reinterpret_cast<const BYTE*>(&ace->ObjectType);
        if (ace->Flags & ACE_OBJECT_TYPE_PRESENT)
            sid += sizeof(GUID);
        if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            sid += sizeof(GUID);
        return const_cast<BYTE*>(sid);
    }
    default:
        return nullptr;
    }
}

bool grants_others(const ACL* acl, DWORD writes, TrustScope scope, bool& others) {
    others = true;
    if (acl == nullptr)
        return true;
    BYTE standIns[2][SECURITY_MAX_SID_SIZE];
    for (size_t i = 0; i < 2; ++i) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        if (!CreateWellKnownSid(kOwnerStandIns[i], nullptr, standIns[i], &size))
            return false;
    }
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(acl), i, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        ACCESS_MASK mask = 0;
        PSID sid = allowed_sid(header, mask);
        // An entry only for what is made inside grants nothing on the object itself.
        if (sid == nullptr || (header->AceFlags & INHERIT_ONLY_ACE) || (mask & writes) == 0)
            continue;
        if (!IsValidSid(sid))
            return true;
        if (EqualSid(sid, standIns[0]) || EqualSid(sid, standIns[1]))
            continue;
        bool trusted = false;
        if (!is_trusted_owner(sid, trusted))
            return false;
        if (!trusted && scope == TrustScope::kArea)
            for (const OwnerSid& writer : area_writers().sids)
                trusted = trusted || EqualSid(sid, writer.get());
        if (!trusted)
            return true;
    }
    others = false;
    return true;
}

} // namespace

bool dacl_lets_others_write(const ACL* acl, GuardedKind kind, TrustScope scope, bool& others) {
    return grants_others(acl, writes_of(kind), scope, others);
}

bool OwnerSid::assign(PSID sid) noexcept {
    present_ = false;
    others_may_write_ = false;
    if (sid == nullptr)
        return true;
    if (!IsValidSid(sid) || !CopySid(sizeof sid_, sid_, sid))
        return false;
    present_ = true;
    return true;
}

std::string OwnerSid::text() const {
    if (!present_)
        return "none";
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(get(), &text))
        return "?";
    UniqueLocal textOwner(text);
    return others_may_write_ ? std::string(text) + " (its DACL lets others write)" : text;
}

bool is_trusted_owner(PSID sid, bool& trusted) {
    trusted = false;
    if (sid == nullptr)
        return true;
    trusted = true;
    if (EqualSid(sid, const_cast<ServiceSid*>(&kTrustedInstaller)))
        return true;
    for (WELL_KNOWN_SID_TYPE type : kTrustedAccounts) {
        BYTE known[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof known;
        if (!CreateWellKnownSid(type, nullptr, known, &size))
            return false;
        if (EqualSid(sid, known))
            return true;
    }
    const OwnSids& own = own_sids();
    if (!own.read) {
        SetLastError(own.error);
        return false;
    }
    for (const OwnerSid& mine : own.sids)
        if (mine.present() && EqualSid(sid, mine.get()))
            return true;
    trusted = false;
    return true;
}

SecurityQuery set_security_query(SecurityQuery query) {
    return g_security_query.exchange(query != nullptr ? query : &real_security_query);
}

DWORD query_security(HANDLE object, SE_OBJECT_TYPE type, ObjectSecurity& security) {
    return g_security_query.load()(object, type, security);
}

namespace {

// Whether a file object is a folder, asked only when it matters: the check
// of a usual file's DACL does without the extra call.
DWORD is_folder(HANDLE object, bool& folder) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(object, FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return ERROR_SUCCESS;
}

} // namespace

OwnerVerdict check_owner(HANDLE object, SE_OBJECT_TYPE type, OwnerSid& owner, TrustScope scope) {
    const DWORD callerError = GetLastError();
    owner = OwnerSid();
    ObjectSecurity security;
    DWORD error = query_security(object, type, security);
    if (error == ERROR_ACCESS_DENIED) {
        SetLastError(callerError);
        return OwnerVerdict::kUnreadable;
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return OwnerVerdict::kQueryFailed;
    }
    owner = security.owner;
    bool trusted = false;
    if (!is_trusted_owner(owner.get(), trusted))
        return OwnerVerdict::kQueryFailed;
    if (trusted) {
        const ACL* acl =
            security.dacl_present ? reinterpret_cast<const ACL*>(security.dacl.data()) : nullptr;
        // A file object is judged with the rights of files and folders
        // together first; only when that finds another writer does it
        // matter which it is.
        const bool fileObject = type == SE_FILE_OBJECT;
        bool others = false;
        if (!grants_others(acl, fileObject ? kFileWrites | kFolderWrites : kKernelObjectWrites,
                           scope, others))
            return OwnerVerdict::kQueryFailed;
        if (others && acl != nullptr && fileObject) {
            bool folder = false;
            error = is_folder(object, folder);
            if (error != ERROR_SUCCESS) {
                SetLastError(error);
                return OwnerVerdict::kQueryFailed;
            }
            if (!dacl_lets_others_write(acl, folder ? GuardedKind::kFolder : GuardedKind::kFile,
                                        scope, others))
                return OwnerVerdict::kQueryFailed;
        }
        trusted = !others;
        if (others)
            owner.set_others_may_write();
    }
    SetLastError(callerError);
    return trusted ? OwnerVerdict::kTrusted : OwnerVerdict::kUntrusted;
}

} // namespace tq
