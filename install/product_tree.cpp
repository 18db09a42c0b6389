#include "install/product_tree.h"

#include <windows.h>

#include <aclapi.h>

#include <cstring>

#include "access/inst_logger.h"
#include "access/security_dacl.h"
#include "layout/product_layout.h"
#include "log/log_file.h"
#include "util/account_lookup.h"
#include "util/folder_rights.h"
#include "util/owner_trust.h"
#include "util/path_identity.h"
#include "util/security_descriptor.h"
#include "util/win_handles.h"

namespace tq {
namespace {

constexpr wchar_t kInstLogSource[] = L"ProductTree";

enum class Root { kProfile, kErrorLog };

struct TreeFolder {
    Root root;
    const wchar_t* below; // below the stack's folder
    FolderKind kind;
};

// The folders from a root down to the stack's folder: both roots hold them.
constexpr const wchar_t* kStackTrunk[] = {
    TQ_LAYOUT_WIDE(TQ_LAYOUT_MAKER_FOLDER), TQ_LAYOUT_WIDE(TQ_LAYOUT_DIVISION_FOLDER),
    TQ_LAYOUT_WIDE(TQ_LAYOUT_LINE_FOLDER),  TQ_LAYOUT_WIDE(TQ_LAYOUT_PLATFORM_FOLDER),
    TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_FOLDER),
};
using tq_layout::kStackFolder;

// The product's folders below the stack's folder, parents before children.
// The logger's error log lies at a fixed path whatever the profile folder,
// so its folders are made below that path's own base.
constexpr TreeFolder kTree[] = {
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_CORE_FOLDER), FolderKind::kTrunk},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_DATA_FOLDER), FolderKind::kData},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_MNG_FOLDER), FolderKind::kTrunk},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_MNG_CONFIG_FOLDER), FolderKind::kConfig},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_COMMON_FOLDER), FolderKind::kTrunk},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_COMMON_CONFIG_FOLDER), FolderKind::kConfig},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_COMMON_LOG_FOLDER), FolderKind::kTrunk},
    {Root::kProfile, TQ_LAYOUT_WIDE(TQ_LAYOUT_LIBRARY_LOG_FOLDER), FolderKind::kLog},
    {Root::kErrorLog, TQ_LAYOUT_WIDE(TQ_LAYOUT_COMMON_FOLDER), FolderKind::kTrunk},
    {Root::kErrorLog, TQ_LAYOUT_WIDE(TQ_LAYOUT_LOGGER_ERROR_FOLDER), FolderKind::kLog},
};

constexpr DWORD kFullControl = kFolderFullControl;
constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE; // 3

// The grant table of one kind of folder (util/folder_rights.h), ended by an
// empty entry.
std::vector<UserAccessInfo> grantsOf(FolderKind kind, const std::vector<DataFolderAccount>& data) {
    std::vector<UserAccessInfo> table;
    for (const FolderGrant& grant : folder_grants(kind, data))
        table.push_back({grant.account, grant.mask, grant.inheritance});
    table.push_back({}); // ends the table
    return table;
}

std::wstring errorText(DWORD error) {
    return CInstLogger::getErrorMessage(error);
}

// What was done to each folder and what failed, written to the installer
// log in order once the walk is over: an installer log that forwards to the
// product's log can only write there once the log folders exist. The first
// failure is what the caller is told.
class Report {
  public:
    explicit Report(std::wstring& failure) : failure_(failure) { failure_.clear(); }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report() {
        for (const Entry& entry : entries_)
            INST_LOG(entry.level, L"%ls", entry.text.c_str());
    }
    void done(const wchar_t* what, const std::wstring& path) {
        entries_.push_back({inst_log::kInfo, L"Folder [" + path + L"] " + what});
    }
    void fileRemoved(const std::wstring& path) {
        entries_.push_back({inst_log::kInfo, L"File [" + path + L"] removed."});
    }
    void fail(const std::wstring& text) {
        entries_.push_back({inst_log::kError, text});
        if (failure_.empty())
            failure_ = text;
    }
    bool failed() const { return !failure_.empty(); }

  private:
    struct Entry {
        uint32_t level;
        std::wstring text;
    };
    std::vector<Entry> entries_;
    std::wstring& failure_;
};

std::wstring withoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

struct PlacedFolder {
    std::wstring base;
    std::wstring path;
    FolderKind kind;
};

// The tree's folders at place, parents first; the error log's folders that
// the profile's tree already holds (the installed case) appear once.
std::vector<PlacedFolder> placedFolders(const ProductTreePlace& place) {
    const std::wstring profile = withoutTrailingBackslash(place.profile);
    const std::wstring errorLogBase = withoutTrailingBackslash(place.errorLogBase);
    std::vector<PlacedFolder> folders;
    const auto add = [&folders](const std::wstring& base, std::wstring path, FolderKind kind) {
        for (const PlacedFolder& earlier : folders)
            if (sameText(earlier.path, path))
                return;
        folders.push_back({base, std::move(path), kind});
    };
    for (const Root root : {Root::kProfile, Root::kErrorLog}) {
        const std::wstring& base = root == Root::kProfile ? profile : errorLogBase;
        for (const wchar_t* trunk : kStackTrunk)
            add(base, base + trunk, FolderKind::kTrunk);
        for (const TreeFolder& folder : kTree)
            if (folder.root == root)
                add(base, base + kStackFolder + folder.below, folder.kind);
    }
    return folders;
}

bool baseIsReady(const std::wstring& base, Report& report) {
    if (!is_absolute_folder(base.c_str())) {
        report.fail(L"The folder [" + base + L"] is not an absolute path.");
        return false;
    }
    const DWORD attributes = GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        report.fail(L"The folder [" + base + L"] does not exist.");
        return false;
    }
    return true;
}

// Administrators' SID and the descriptor a folder is made with: owned by
// Administrators, only SYSTEM and Administrators until the grant gives the
// folder its whole DACL, so nothing can be done in it meanwhile.
class CreationSecurity {
  public:
    CreationSecurity() {
        DWORD size = sizeof admins_.bytes;
        DWORD systemSize = sizeof system_.bytes;
        const AceGrant grants[] = {
            {system_.get(), nullptr, kFullControl, kInherited},
            {admins_.get(), nullptr, kFullControl, kInherited},
        };
        ready_ =
            CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_.get(), &size) &&
            CreateWellKnownSid(WinLocalSystemSid, nullptr, system_.get(), &systemSize) &&
            descriptor_.build({grants, 2, kAclSize, true, admins_.get()}) == DescriptorStep::kBuilt;
    }
    bool ready() const { return ready_; }
    SECURITY_ATTRIBUTES* attributes() { return descriptor_.attributes(); }
    PSID administrators() { return admins_.get(); }

  private:
    static constexpr DWORD kAclSize = 256;
    AccountSid admins_;
    AccountSid system_;
    SecurityDescriptor descriptor_;
    bool ready_ = false;
};

// Folders are held pinned: none of them can be renamed or replaced by a link
// while the folders below it are made.
UniqueFile openFolder(const PlacedFolder& folder, DWORD access, PathVerdict& verdict) {
    return UniqueFile(open_plain_object(folder.base, folder.path, access | kPinnedFolderAccess,
                                        kPinnedFolderShare, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, verdict));
}

std::wstring refusalText(const std::wstring& path, PathVerdict verdict, DWORD error) {
    if (verdict == PathVerdict::kQueryFailed)
        return L"Folder [" + path + L"] cannot be opened " + errorText(error);
    const char* why = path_verdict_text(verdict);
    return L"Folder [" + path + L"] is refused: it " + std::wstring(why, why + strlen(why)) + L".";
}

bool isFolder(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An existing folder is only taken over when its owner is trusted: one that
// another account made may hold what that account put there.
bool ownerAllowsTakeOver(HANDLE folder, const std::wstring& path, Report& report) {
    OwnerSid owner;
    switch (check_owner(folder, SE_FILE_OBJECT, owner)) {
    case OwnerVerdict::kTrusted:
        return true;
    case OwnerVerdict::kQueryFailed:
        report.fail(L"Folder [" + path + L"]: its owner cannot be read " +
                    errorText(GetLastError()));
        return false;
    case OwnerVerdict::kUntrusted:
    case OwnerVerdict::kUnreadable:
        break;
    }
    const std::string sid = owner.text();
    report.fail(L"Folder [" + path + L"] is owned by " + std::wstring(sid.begin(), sid.end()) +
                L", not by a trusted account: it is left as it is (an administrator removes it).");
    return false;
}

// Makes the folder, or opens the one there, and gives it its owner and rights.
UniqueFile installFolder(const PlacedFolder& folder, const ProductTreePlace& place,
                         CreationSecurity& security, Report& report, MadeByInstall* record) {
    const bool made = CreateDirectoryW(folder.path.c_str(), security.attributes()) != FALSE;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD error = GetLastError();
        report.fail(L"Folder [" + folder.path + L"] cannot be made " + errorText(error));
        return UniqueFile();
    }
    if (made && record != nullptr)
        record->folders.push_back(folder.path);
    PathVerdict verdict = PathVerdict::kPlain;
    UniqueFile held = openFolder(folder, READ_CONTROL | WRITE_DAC | WRITE_OWNER, verdict);
    if (!held) {
        report.fail(refusalText(folder.path, verdict, GetLastError()));
        return UniqueFile();
    }
    if (!isFolder(held.get())) {
        report.fail(L"[" + folder.path + L"] is a file, not a folder: it is left as it is.");
        return UniqueFile();
    }
    if (!made && !ownerAllowsTakeOver(held.get(), folder.path, report))
        return UniqueFile();
    const DWORD ownerSet = SetSecurityInfo(held.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                           security.administrators(), nullptr, nullptr, nullptr);
    if (ownerSet != ERROR_SUCCESS) {
        report.fail(L"Folder [" + folder.path + L"] cannot be given to Administrators " +
                    errorText(ownerSet));
        return UniqueFile();
    }
    // Through the checked handle; the path only names the folder in messages.
    FileInfo info;
    info.type = kSecurityTypeFolder;
    info.path = folder.path;
    const std::vector<UserAccessInfo> grants = grantsOf(folder.kind, place.dataAccounts);
    CSecurityDACL dacl;
    if (!dacl.setSecurity(held.get(), info, grants.data(), nullptr)) {
        report.fail(L"Folder [" + folder.path + L"]: its access rights cannot be set.");
        return UniqueFile();
    }
    report.done(made ? L"made." : L"repaired: owner and access rights set.", folder.path);
    return held;
}

// Deletes the plain files in a held folder, each through its checked
// handle; whatever else is there (a link, a folder) stays and keeps the
// folder from being removed. The folder is listed through its own handle:
// FindFirstFileW opens it again without delete sharing, which the held
// handle's DELETE access refuses (a sharing violation under Wine).
void emptyFolder(const PlacedFolder& folder, HANDLE held, Report& report) {
    alignas(LONGLONG) BYTE buffer[16 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS pass = FileIdBothDirectoryRestartInfo;
         GetFileInformationByHandleEx(held, pass, buffer, sizeof buffer);
         pass = FileIdBothDirectoryInfo) {
        for (BYTE* at = buffer;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                const std::wstring path = folder.path + L"\\" + name;
                if (delete_plain_file(folder.base, path) == PathVerdict::kPlain)
                    report.fileRemoved(path);
            }
            if (entry->NextEntryOffset == 0)
                break;
            at += entry->NextEntryOffset;
        }
    }
}

bool removeFolder(const PlacedFolder& folder, UniqueFile& held, Report& report) {
    emptyFolder(folder, held.get(), report);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        const DWORD error = GetLastError();
        report.fail(L"Folder [" + folder.path + L"] not removed " + errorText(error));
        return false;
    }
    held.reset(); // gone with its last handle
    report.done(L"removed.", folder.path);
    return true;
}

bool isBelow(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && path[folder.size()] == L'\\' &&
           sameText(path.substr(0, folder.size()), folder);
}

bool keptWithData(const std::vector<PlacedFolder>& folders, const PlacedFolder& folder) {
    for (const PlacedFolder& other : folders) {
        const bool holdsData = other.kind == FolderKind::kData || other.kind == FolderKind::kConfig;
        if (holdsData && (sameText(other.path, folder.path) || isBelow(other.path, folder.path)))
            return true;
    }
    return false;
}

bool listed(const std::vector<std::wstring>& paths, const std::wstring& path) {
    for (const std::wstring& each : paths)
        if (sameText(each, path))
            return true;
    return false;
}

} // namespace

void MadeByInstall::add(const MadeByInstall& other) {
    for (const std::wstring& folder : other.folders)
        if (!holdsFolder(folder))
            folders.push_back(folder);
    for (const std::wstring& file : other.files)
        if (!holdsFile(file))
            files.push_back(file);
}

bool MadeByInstall::holdsFolder(const std::wstring& path) const {
    return listed(folders, path);
}

bool MadeByInstall::holdsFile(const std::wstring& path) const {
    return listed(files, path);
}

bool holds_kept_data(const ProductTreePlace& place, const std::wstring& path) {
    for (const PlacedFolder& folder : placedFolders(place)) {
        const bool holdsData =
            folder.kind == FolderKind::kData || folder.kind == FolderKind::kConfig;
        if (holdsData && (sameText(folder.path, path) || isBelow(path, folder.path)))
            return true;
    }
    return false;
}

ProductTreePlace installed_product_tree_place() {
    ProductTreePlace place;
    wchar_t profile[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(tq_layout::kProfileVariable, profile, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        place.profile.assign(profile, length);
    place.errorLogBase = tqlog::kErrorLogBase;
#define TQ_DATA_ACCOUNT(name, set) {TQ_LAYOUT_WIDE(name), tq_layout::k##set##SetWrites},
    place.dataAccounts = {TQ_LAYOUT_STACK_GROUPS(TQ_DATA_ACCOUNT)};
#undef TQ_DATA_ACCOUNT
    return place;
}

bool install_product_tree_at(const ProductTreePlace& place, std::wstring& failure,
                             MadeByInstall* made) {
    Report report(failure);
    if (place.profile.empty()) {
        report.fail(L"ALLUSERSPROFILE is not set.");
        return false;
    }
    if (!baseIsReady(place.profile, report) || !baseIsReady(place.errorLogBase, report))
        return false;
    CreationSecurity security;
    if (!security.ready()) {
        report.fail(L"The folders' security cannot be prepared " + errorText(GetLastError()));
        return false;
    }
    std::vector<UniqueFile> held; // every folder above the one being made
    for (const PlacedFolder& folder : placedFolders(place)) {
        UniqueFile handle = installFolder(folder, place, security, report, made);
        if (!handle)
            return false;
        held.push_back(std::move(handle));
    }
    return true;
}

bool remove_product_tree_at(const ProductTreePlace& place, bool keep_data, std::wstring& failure,
                            const MadeByInstall* only) {
    Report report(failure);
    if (place.profile.empty()) {
        report.fail(L"ALLUSERSPROFILE is not set.");
        return false;
    }
    const std::vector<PlacedFolder> folders = placedFolders(place);
    std::vector<UniqueFile> held(folders.size());
    // Opened parents first; below a folder that is missing or refused
    // nothing is looked at.
    for (size_t i = 0; i < folders.size(); ++i) {
        bool parentHeld = true;
        for (size_t j = 0; j < i; ++j)
            if (isBelow(folders[i].path, folders[j].path) && !held[j])
                parentHeld = false;
        if (!parentHeld)
            continue;
        PathVerdict verdict = PathVerdict::kPlain;
        held[i] = openFolder(folders[i], DELETE | READ_CONTROL, verdict);
        if (held[i] && !isFolder(held[i].get())) {
            // What lies in a folder's place is another's: it stays.
            report.fail(L"[" + folders[i].path +
                        L"] is a file, not a folder: it is left as it is.");
            held[i].reset();
            continue;
        }
        if (held[i]) {
            if (!ownerAllowsTakeOver(held[i].get(), folders[i].path, report))
                held[i].reset();
            continue;
        }
        const DWORD error = GetLastError();
        if (verdict != PathVerdict::kQueryFailed ||
            (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
            report.fail(refusalText(folders[i].path, verdict, error));
    }
    // Children first: a folder goes once what it held has gone.
    for (size_t i = folders.size(); i-- > 0;) {
        if (!held[i] || (keep_data && keptWithData(folders, folders[i])))
            continue;
        if (only != nullptr && !only->holdsFolder(folders[i].path))
            continue; // found, not made: it stays with what it holds
        removeFolder(folders[i], held[i], report);
    }
    return !report.failed();
}

bool install_product_tree(std::wstring& failure) {
    return install_product_tree_at(installed_product_tree_place(), failure);
}

bool remove_product_tree(bool keep_data, std::wstring& failure) {
    return remove_product_tree_at(installed_product_tree_place(), keep_data, failure);
}

} // namespace tq
