// The writer side: a fresh backing file with its access rights, the shared
// mapping with its own descriptor, a writable view and the default records.
#include "shm/area_creation.h"

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "layout/product_layout.h"
#include "shm/area_path.h"
#include "shm/attachment_state.h"
#include "shm/backing_file_hold.h"
#include "shm/descriptor_report.h"
#include "shm/mapping_takeover.h"
#include "shm/named_mapping.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"
#include "shm/stack_claim.h"
#include "util/folder_rights.h"
#include "util/path_identity.h"
#include "util/security_descriptor.h"
#include "util/win_handles.h"

namespace {

// Creation reports under its public name, also from its helpers.
constexpr char kFunction[] = "initialize_softlumoip_info_area";
#define CREATE_REPORT(level, high, low, ...)                                                       \
    SHM_REPORT_AT(kFunction, __LINE__, level, high, low, __VA_ARGS__)

// The stack's accounts table, each account with its set's mask.
#define TQ_FILE_RIGHTS(name, set) {TQ_LAYOUT_WIDE(name), kAreaFile##set##Rights},
#define TQ_MAPPING_RIGHTS(name, set) {TQ_LAYOUT_WIDE(name), kAreaMapping##set##Rights},
const UserAccessInfoForC kStackFileRights[] = {TQ_LAYOUT_STACK_ACCOUNTS(TQ_FILE_RIGHTS){L"", 0}};
const SetDaclTbl kStackMappingRights[] = {TQ_LAYOUT_STACK_ACCOUNTS(TQ_MAPPING_RIGHTS){L"", 0}};
#undef TQ_FILE_RIGHTS
#undef TQ_MAPPING_RIGHTS

const AreaAccountTables kStackAccounts = {kStackFileRights, kStackMappingRights};

// Steps 1 to 5: the data folder (created) and the backing file's path. Each
// folder from the profile folder down is made, or found, as a plain folder
// with a trusted owner, and stays pinned in folders while the creation runs;
// one that is a link, reached through one or another account's stops the
// creation before anything is made in it.
const RefusalTexts kDataFolderRefusal = {"The data folder is not a plain folder",
                                         "A folder of the data folder's path has an untrusted "
                                         "owner"};

static_assert(kAreaFileWriteRights == tq::kDataWriterRights &&
                  kAreaFileReadRights == tq::kDataReaderRights,
              "the data folder gives the area's accounts their rights on its file");

// The accounts the data folder grants besides SYSTEM, Administrators and
// Users: the other accounts of the file's grant table, each with its set.
std::vector<tq::DataFolderAccount> data_folder_accounts(const UserAccessInfoForC* rights) {
    std::vector<tq::DataFolderAccount> data;
    for (const UserAccessInfoForC* entry = rights; entry->accountName[0] != L'\0'; ++entry) {
        bool everywhere = false;
        for (const wchar_t* name : {L"SYSTEM", L"Administrators", L"Users"})
            everywhere = everywhere || _wcsicmp(entry->accountName, name) == 0;
        if (!everywhere)
            data.push_back({entry->accountName, entry->accessMask == kAreaFileWriteRights});
    }
    return data;
}

// The folders the creation makes itself get the install step's protected
// rights of their kind, not C:\ProgramData's "Users: create files and
// folders" by inheritance: the folders above the data folder as trunks, the
// data folder with the file's accounts. When one is missing, a descriptor
// that cannot be built (an account that does not exist) fails the creation
// before anything is made.
bool pin_data_folder_chain(const AreaLocation& where, const UserAccessInfoForC* rights,
                           tq::PinnedFolders& folders) {
    folders = tq::pin_folders_below(where.base(), tq::TrustScope::kArea);
    std::wstring data = where.path;
    while (!data.empty() && data.back() == L'\\')
        data.pop_back();
    if (folders.pin(data, tq::MissingFolders::kRefuse) != tq::PathVerdict::kQueryFailed ||
        (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND))
        return true; // there, or refused: the caller reports it
    const std::wstring above = data.substr(0, data.find_last_of(L'\\'));
    tq::FolderSecurity trunk;
    tq::FolderSecurity dataFolder;
    tq::DescriptorStep failed = trunk.build(tq::FolderKind::kTrunk);
    // Without the stack's groups (a machine where the stack is not
    // installed) the data folder gets the trunk's rights, as protected, and
    // the file's grant then names the account that is missing.
    if (failed == tq::DescriptorStep::kBuilt)
        failed = dataFolder.build(tq::FolderKind::kData, data_folder_accounts(rights));
    if (failed == tq::DescriptorStep::kLookUpAccount)
        failed = dataFolder.build(tq::FolderKind::kTrunk);
    if (failed != tq::DescriptorStep::kBuilt) {
        report_descriptor_step(kFunction, __LINE__, failed);
        return false;
    }
    if (folders.pin(above, tq::MissingFolders::kMake, trunk.attributes()) ==
        tq::PathVerdict::kPlain)
        folders.pin(data, tq::MissingFolders::kMake, dataFolder.attributes());
    return true;
}

bool prepare_backing_file_path(AreaLocation& where, const UserAccessInfoForC* rights,
                               tq::PinnedFolders& folders) {
    if (!area_data_folder(kFunction, "GetEnvironmentVariable failed", where))
        return false;
    if (!pin_data_folder_chain(where, rights, folders))
        return false;
    if (folders.verdict == tq::PathVerdict::kQueryFailed) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CreateDirectory failed");
        return false;
    }
    if (!folders) {
        // An untrusted owner is named with its own folder; a link, by the
        // data folder it leads astray.
        const bool owner = folders.verdict == tq::PathVerdict::kUntrustedOwner;
        report_refused(kFunction, __LINE__, kDataFolderRefusal,
                       owner ? folders.refused.c_str() : where.path, folders.verdict,
                       folders.refused_owner);
        return false;
    }
    return append_backing_file_name(kFunction, where);
}

// Rights of the backing file from the moment it exists until the grant gives
// the stack's accounts theirs: only SYSTEM, Administrators and this process's
// user may open it, and its DACL takes nothing from the folder above it. Its
// owner is this process's user (the grant tables give no one the right to
// change it).
bool build_creation_security(tq::SecurityDescriptor& descriptor, PSID user) {
    tq::AccountSid system;
    tq::AccountSid administrators;
    system.size = sizeof system.bytes;
    administrators.size = sizeof administrators.bytes;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system.get(), &system.size) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.get(),
                            &administrators.size)) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                      "CreateWellKnownSid failed");
        return false;
    }
    const tq::AceGrant grants[] = {
        {system.get(), nullptr, kAreaFileWriteRights, 0}, // 0x0013019F
        {administrators.get(), nullptr, kAreaFileWriteRights, 0},
        {user, nullptr, kAreaFileWriteRights, 0},
    };
    const size_t count = sizeof grants / sizeof grants[0];
    const tq::DescriptorStep failed =
        descriptor.build({grants, count, tq::acl_room(grants, count), true, user});
    if (failed != tq::DescriptorStep::kBuilt) {
        report_descriptor_step(kFunction, __LINE__, failed);
        return false;
    }
    return true;
}

bool creation_security(tq::SecurityDescriptor& descriptor) {
    PSID user = nullptr;
    if (!GetProcessSID(&user)) {
        CREATE_REPORT(kLevelError, shm_code::kOwnError, GetLastError(), "GetProcessSID failed");
        return false;
    }
    const bool built = build_creation_security(descriptor, user);
    tq::LastErrorKeeper keep;
    ReleaseProcessSID(user); // the descriptor holds copies
    return built;
}

// Step 9: the shared mapping into shm_mapping. One that outlived its stack is
// taken over when a trusted account made it over this backing file; any other
// is refused and closed. An object of another kind under the name is passed by.
bool create_shared_mapping(SecPrmSt* params) {
    NamedMapping shared = create_named_mapping(
        g_shm.shm_file.get(), get_security_attributes(params), PAGE_READWRITE | SEC_COMMIT,
        shm_layout::kSharedMappingName, kTakeOverAccess);
    AreaHandle mapping(shared.handle.release());
    if (mapping && shared.existed &&
        !take_over_shared_mapping(kFunction, mapping.get(), g_shm.shm_file.get(), params))
        mapping.reset(); // the refusal stays the reason
    if (!mapping && GetLastError() == ERROR_INVALID_HANDLE) {
        // Any user may make an event (or a mutex, ...) under the name: the
        // stack's mapping goes without a name then, and readers, who meet the
        // same object, map the same file; every mapping of a file shows the
        // same bytes, so they read the values as the stack writes them.
        const OtherKindHolder holder =
            describe_other_kind_holder(kFunction, shm_layout::kSharedMappingName);
        CREATE_REPORT(kLevelWarning, shm_code::kOwnWarning, ERROR_INVALID_HANDLE,
                      "%s. The area is published through the backing file alone. name=%ls "
                      "owner=%s",
                      holder.why.c_str(), shm_layout::kSharedMappingName, holder.owner.c_str());
        mapping.reset(CreateFileMappingW(g_shm.shm_file.get(), get_security_attributes(params),
                                         PAGE_READWRITE | SEC_COMMIT, 0, shm_layout::kAreaSize,
                                         nullptr));
    }
    if (!mapping) {
        CREATE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "CreateFileMapping failed");
        return false;
    }
    g_shm.shm_mapping = std::move(mapping); // closed with the file if the size cannot be set
    return fit_backing_file(kFunction, g_shm.shm_file.get());
}

// Step 7 through the checked handle, so that the rights land on the file
// that was checked. An account that cannot be looked up fails it before
// anything is written.
bool grant_file_rights(HANDLE file, const wchar_t* path, const UserAccessInfoForC* rights) {
    FileInfoForC info{};
    info.type = kSecurityTypeFile;
    wcsncpy_s(info.path, kSecurityNameChars, path, _TRUNCATE);
    if (setSecurityForHandleC(file, info, rights, nullptr) != E_FAIL)
        return true; // any other result counts as success
    CREATE_REPORT(kLevelError, shm_code::kOwnError, GetLastError(),
                  "Could not grant access right to a file");
    return false;
}

// Step 6 and the grant: the checked backing file, held so that no other
// handle can write it until the stack's rights are on it, then held shared
// for writing as well in shm_file. The order keeps every step that can fail
// before the file is emptied.
bool take_backing_file(const AreaLocation& where, const UserAccessInfoForC* rights,
                       BackingFileHold& hold) {
    tq::SecurityDescriptor descriptor;
    if (!creation_security(descriptor))
        return false;
    if (!hold_backing_file(kFunction, where, descriptor.attributes(), hold))
        return false;
    // Held against writers, the file gets its rights before it is shared.
    const bool grantFirst = !hold.shared_writes;
    if (grantFirst && (!grant_file_rights(hold.file.handle.get(), where.path, rights) ||
                       !share_backing_file_for_writers(kFunction, where, hold)))
        return false;
    g_shm.shm_file.reset(hold.file.handle.release());
    return grantFirst || grant_file_rights(g_shm.shm_file.get(), where.path, rights);
}

// Leaves no empty area behind a failed creation: the mapping goes, then the
// file gets its bytes back, or, made by this creation, is removed.
void abandon_creation(const AreaLocation& where, BackingFileHold& hold) {
    g_shm.shm_mapping.reset();
    if (!hold.file.created)
        restore_backing_file(kFunction, where, g_shm.shm_file.get(), hold);
    close_area_handles();     // a view mapped by the defaults step stays until detached
    hold.file.handle.reset(); // when it had not moved to shm_file yet
    if (hold.file.created)
        restore_backing_file(kFunction, where, nullptr, hold);
}

} // namespace

const AreaAccountTables& stack_area_accounts() {
    return kStackAccounts;
}

int initialize_softlumoip_info_area() {
    return initialize_softlumoip_info_area_for(kStackAccounts);
}

int initialize_softlumoip_info_area_for(const AreaAccountTables& accounts) {
    using shm_code::kOwnError;
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    // Creating again over a live attachment would drop its handles and view:
    // a creator detaches first.
    if (g_shm.shm_base || g_shm.shm_file || g_shm.shm_mapping) {
        SetLastError(kShmErrAlreadyAttached);
        CREATE_REPORT(kLevelError, kOwnError, kShmErrAlreadyAttached,
                      "A shared memory has been attached or opened already. access_mode=%d",
                      g_shm.shm_access_mode);
        return 0;
    }
    AreaLocation where;
    tq::PinnedFolders folders; // pinned until the creation returns
    if (!prepare_backing_file_path(where, accounts.file_rights, folders))
        return 0;
    // A running stack keeps its area: nothing of it is touched before this.
    if (!take_stack_claim(kFunction))
        return 0;
    // Every step that can fail (the grant's and the mapping's account
    // look-ups among them) comes before the file is emptied.
    BackingFileHold hold;
    if (!take_backing_file(where, accounts.file_rights, hold)) {
        abandon_creation(where, hold);
        return 0;
    }
    SecPrmSt params{};
    if (!generate_security_parameters(&params, accounts.mapping_rights)) {
        CREATE_REPORT(kLevelError, kOwnError, GetLastError(),
                      "generate_security_parameters failed");
        abandon_creation(where, hold);
        return 0;
    }
    bool ready = false;
    if (save_and_empty_backing_file(kFunction, g_shm.shm_file.get(), hold) &&
        create_shared_mapping(&params)) {
        if (!set_default_value_shm()) {
            CREATE_REPORT(kLevelError, kOwnError, GetLastError(), "set_default_value_shm failed");
        } else {
            publish_stack_process(kFunction, accounts.mapping_rights);
            ready = true;
            CREATE_REPORT(kLevelInformation, shm_code::kNotice, 0,
                          "A shared memory for providing information is ready");
        }
    }
    if (!after_proc_security_parameters(&params)) {
        CREATE_REPORT(kLevelError, kOwnError, GetLastError(),
                      "after_proc_security_parameters failed");
        ready = false;
    }
    if (ready)
        return 1;
    abandon_creation(where, hold);
    return 0;
}

int set_default_value_shm() {
    using shm_code::kOwnError;
    AttachmentGuard exclusive(AttachmentGuard::kExclusive);
    if (!attach_softlumoip_info_area_writable()) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not be attached to a shared memory(writable)");
        return 0;
    }
    if (!write_default_value()) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(), "Could not write default value");
        return 0;
    }
    return 1;
}

int write_default_value() {
    using shm_code::kOwnError;
    AttachmentGuard shared(AttachmentGuard::kShared);
    if (!can_access_shm(kAccessWritable)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Cannot access to a shared memory (writable)");
        return 0;
    }
    constexpr uint32_t kAllRecordsLockTime = 100;
    if (!shm_lock_file(kLockAllRecords, 0, kAllRecordsLockTime)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) // a reader may hold a lock for ever
            return write_default_records_past_locks();
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not lock a shared memory (all records)");
        return 0;
    }
    shm_layout::write_default_records(g_shm.shm_base.get());
    if (!shm_unlock_file(kLockAllRecords, 0)) {
        SHM_REPORT(kLevelError, kOwnError, GetLastError(),
                   "Could not unlock a shared memory (all)");
        fatal_termination();
    }
    return 1;
}
