#include "util/file_replace.h"

#include <aclapi.h>
#include <winternl.h>

#include <cwchar>
#include <vector>

#include "util/owner_trust.h"
#include "util/path_identity.h"

namespace tq {
namespace {

// A reader that has the file open makes the replacement fail for as long as
// it holds it; such reads are short, so it is tried a few times. The folder
// is held meanwhile: nothing can be swapped in between the attempts.
constexpr int kAttempts = 10;
constexpr DWORD kRetryMs = 50;
constexpr int kNameAttempts = 16;

// Attributes an operator may set on the file and that a replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_OFFLINE;

DaclWrite g_dacl_write = nullptr;       // null: SetKernelObjectSecurity
BeforeRename g_before_rename = nullptr; // null: none

// The NT calls that open and rename relative to a folder handle: the only
// way, on Windows and Wine alike, to create and rename a file in a held
// folder rather than at a path. They are taken from NTDLL, which every
// process has loaded, so the library imports nothing more at load time.
struct NtCalls {
    decltype(&NtCreateFile) create = nullptr;
    decltype(&NtSetInformationFile) set_information = nullptr;
    decltype(&RtlNtStatusToDosError) dos_error = nullptr;
    bool present() const { return create && set_information && dos_error; }
};

template <typename Function> Function nt_call(HMODULE ntdll, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

const NtCalls& nt_calls() {
    static const NtCalls calls = [] {
        NtCalls found;
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            found.create = nt_call<decltype(&NtCreateFile)>(ntdll, "NtCreateFile");
            found.set_information =
                nt_call<decltype(&NtSetInformationFile)>(ntdll, "NtSetInformationFile");
            found.dos_error =
                nt_call<decltype(&RtlNtStatusToDosError)>(ntdll, "RtlNtStatusToDosError");
        }
        return found;
    }();
    return calls;
}

// The name as a counted string for NtCreateFile, relative to the folder
// handle (RootDirectory).
struct RelativeName {
    explicit RelativeName(HANDLE folder, const std::wstring& name) : text(name) {
        unicode.Buffer = text.data();
        unicode.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
        unicode.MaximumLength = unicode.Length;
        InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    }
    RelativeName(const RelativeName&) = delete;
    RelativeName& operator=(const RelativeName&) = delete;

    std::wstring text;
    UNICODE_STRING unicode{};
    OBJECT_ATTRIBUTES attributes{};
};

// NtCreateFile in `folder`; the Win32 error in `error` on failure.
UniqueFile create_in(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                     ULONG disposition, ULONG options, DWORD& error) {
    const NtCalls& nt = nt_calls();
    if (!nt.present()) {
        error = ERROR_PROC_NOT_FOUND;
        return UniqueFile();
    }
    RelativeName relative(folder, name);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = nt.create(&handle, access | SYNCHRONIZE, &relative.attributes, &io,
                                      nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        error = nt.dos_error(status);
        return UniqueFile();
    }
    return UniqueFile(handle);
}

// The folder, opened once and held as a pinned folder is (the access takes
// share access and delete sharing is left out), so it cannot be renamed,
// removed or replaced by a link while this handle is open.
UniqueFile open_folder(const std::wstring& folder, ReplaceOutcome& outcome) {
    outcome.folder = folder;
    UniqueFile handle(
        CreateFileW(folder.c_str(), kPinnedFolderAccess, kPinnedFolderShare, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        outcome.error = GetLastError();
        outcome.step =
            outcome.error == ERROR_FILE_NOT_FOUND || outcome.error == ERROR_PATH_NOT_FOUND
                ? ReplaceStep::kFolderMissing
                : ReplaceStep::kFolderNotOpened;
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring plain;
    if (!GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        outcome.step = ReplaceStep::kNotAFolder;
        return UniqueFile();
    }
    // Its final path must be the path named: a link in it (a junction, a
    // symbolic link, a folder swapped for one) leads elsewhere.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !plain_final_path(handle.get(), plain)) {
        outcome.step = ReplaceStep::kFolderIsLink;
        return UniqueFile();
    }
    if (CompareStringOrdinal(plain.c_str(), -1, folder.c_str(), -1, TRUE) != CSTR_EQUAL) {
        outcome.step = ReplaceStep::kFolderElsewhere;
        outcome.reached = plain;
        return UniqueFile();
    }
    return handle;
}

// The temporary file, deleted through its handle unless it was put in place.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile() {
        if (file_ && !placed_) {
            FILE_DISPOSITION_INFO dispose{TRUE};
            SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // "tqzXXXXXXXX.tmp", a name no other file has (FILE_CREATE); a textfile
    // collector reads *.prom files only, the stack its own file names.
    bool create(HANDLE folder, DWORD& error) {
        const DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
        for (int i = 0; i < kNameAttempts; ++i) {
            wchar_t name[32];
            swprintf(name, 32, L"tqz%08lx.tmp", static_cast<unsigned long>(seed + i * 7919u));
            file_ = create_in(folder, name,
                              GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC |
                                  FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, error);
            // A name taken: STATUS_OBJECT_NAME_COLLISION, 183 once translated.
            if (file_ || (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS))
                return static_cast<bool>(file_);
        }
        return false;
    }
    HANDLE get() const { return file_.get(); }
    void placed() { placed_ = true; }

  private:
    UniqueFile file_;
    bool placed_ = false;
};

// What the old file carries over to its replacement.
struct Kept {
    bool exists = false;
    bool folder = false;
    bool trusted = false; // the old file passes the owner rule: its rights are carried over
    DWORD attributes = 0;
    std::vector<BYTE> descriptor; // its DACL, self-relative
};

// The DACL and attributes of the old file open as `old`. A file that fails
// the owner rule (another account's, or one whose DACL lets others change
// it) gives its replacement nothing: a writer running as SYSTEM into a folder
// a user controls would otherwise hand the user's rights to its own file.
DWORD read_kept(HANDLE old, Kept& kept) {
    kept.exists = true;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    kept.attributes = basic.FileAttributes;
    kept.folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    OwnerSid owner;
    switch (check_owner(old, SE_FILE_OBJECT, owner)) {
    case OwnerVerdict::kTrusted:
        kept.trusted = true;
        break;
    case OwnerVerdict::kQueryFailed:
        return GetLastError();
    case OwnerVerdict::kUntrusted:
    case OwnerVerdict::kUnreadable:
        return ERROR_SUCCESS; // the new file keeps the folder's inherited rights
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    UniqueLocal owner_block(descriptor);
    const DWORD length = GetSecurityDescriptorLength(descriptor);
    const BYTE* bytes = static_cast<const BYTE*>(descriptor);
    kept.descriptor.assign(bytes, bytes + length);
    return ERROR_SUCCESS;
}

// The old file through the caller's handle, or else opened at `name` in the
// folder (none there: a new file, nothing to keep).
DWORD read_old_file(HANDLE folder, const std::wstring& name, const UniqueFile& held, Kept& kept) {
    if (held)
        return read_kept(held.get(), kept);
    DWORD error = 0;
    UniqueFile old = create_in(folder, name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                               FILE_OPEN_REPARSE_POINT, error);
    if (!old)
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    return read_kept(old.get(), kept);
}

// A rename that replaces a file leaves the new file its own DACL and
// attributes, not the replaced one's (as Wine's ReplaceFileW does, measured),
// so the new file is given them through its own handle before it takes the
// old one's name.
ReplaceStep carry_over(HANDLE temporary, const Kept& kept, DWORD& error) {
    // SetKernelObjectSecurity sets the DACL as it stands, as SetFileSecurityW
    // does for a path; SetSecurityInfo would add the folder's inheritable
    // entries to a DACL that is not protected.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PSECURITY_DESCRIPTOR descriptor = const_cast<BYTE*>(kept.descriptor.data());
    const DaclWrite write = g_dacl_write ? g_dacl_write : SetKernelObjectSecurity;
    if (kept.descriptor.empty() || !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        !write(temporary,
               DACL_SECURITY_INFORMATION |
                   ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : 0),
               descriptor)) {
        error = kept.descriptor.empty() ? ERROR_INVALID_SECURITY_DESCR : GetLastError();
        return ReplaceStep::kDaclNotCarried;
    }
    FILE_BASIC_INFO basic{}; // zero times: unchanged
    basic.FileAttributes = kept.attributes & kKeptAttributes;
    if (basic.FileAttributes != 0 &&
        !SetFileInformationByHandle(temporary, FileBasicInfo, &basic, sizeof basic)) {
        error = GetLastError();
        return ReplaceStep::kAttributesNotKept;
    }
    return ReplaceStep::kDone;
}

// Renames the temporary file to `name` in the held folder, replacing the
// old file when replace is set: NtSetInformationFile's FileRenameInformation
// with RootDirectory set to the folder handle, which Windows and Wine both
// resolve relative to RootDirectory. (SetFileInformationByHandle's
// FileRenameInfo passes the name through as it stands on Windows, but
// Wine's turns it into a full path from the current folder first, so it is
// not used.) The record is FILE_RENAME_INFO's layout.
bool rename_into(HANDLE temporary, HANDLE folder, const std::wstring& name, bool replace,
                 DWORD& error) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io{};
    const NtCalls& nt = nt_calls();
    const NTSTATUS status = nt.set_information(
        temporary, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (status >= 0)
        return true;
    error = nt.dos_error(status);
    return false;
}

bool write_all(HANDLE file, const std::string& bytes, DWORD& error) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file)) {
        error = GetLastError();
        return false;
    }
    return true;
}

std::wstring full_path(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length =
        needed == 0 ? 0 : GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    return full;
}

ReplaceOutcome failed(ReplaceStep step, DWORD error) {
    ReplaceOutcome outcome;
    outcome.step = step;
    outcome.error = error;
    return outcome;
}

} // namespace

bool names_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(full_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HeldFolder hold_folder_of(const std::wstring& path) {
    HeldFolder held;
    const std::wstring full = full_path(path);
    const size_t slash = full.find_last_of(L'\\');
    if (full.empty() || slash == std::wstring::npos || slash + 1 == full.size()) {
        held.outcome = failed(ReplaceStep::kNoFileName, 0);
        return held;
    }
    // The drive's root keeps its backslash ("C:\").
    held.folder = open_folder(full.substr(0, slash == 2 ? 3 : slash), held.outcome);
    held.name = full.substr(slash + 1);
    return held;
}

UniqueFile open_plain_file_in(HANDLE folder, const std::wstring& name) {
    DWORD error = 0;
    UniqueFile file = create_in(folder, name, FILE_READ_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                FILE_OPEN_REPARSE_POINT | FILE_NON_DIRECTORY_FILE, error);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks != 1)
        return UniqueFile();
    // Wine follows a Unix link even so, and does not call it a reparse
    // point: the file's final path must be the folder's and its name.
    std::wstring folder_path;
    std::wstring file_path;
    if (!final_path_name(folder, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, folder_path) ||
        !final_path_name(file.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, file_path) ||
        CompareStringOrdinal(file_path.c_str(), -1, (folder_path + L"\\" + name).c_str(), -1,
                             TRUE) != CSTR_EQUAL)
        return UniqueFile();
    OwnerSid owner;
    if (check_owner(file.get(), SE_FILE_OBJECT, owner) != OwnerVerdict::kTrusted)
        return UniqueFile();
    return file;
}

ReplaceOutcome replace_file(const std::wstring& path, const std::string& bytes) {
    HeldFolder held = hold_folder_of(path);
    if (!held.folder)
        return held.outcome;
    ReplaceOutcome replaced = replace_file_in(held.folder.get(), held.name, bytes);
    replaced.folder = held.outcome.folder;
    return replaced;
}

ReplaceOutcome replace_file_in(HANDLE folder, const std::wstring& name, const std::string& bytes,
                               ExistingFile existing, UniqueFile old) {
    if (!nt_calls().present())
        return failed(ReplaceStep::kTemporaryNotMade, ERROR_PROC_NOT_FOUND);
    const bool replace = existing == ExistingFile::kReplace;
    Kept kept;
    if (replace) {
        if (const DWORD error = read_old_file(folder, name, old, kept))
            return failed(ReplaceStep::kOldFileUnread, error);
        if (kept.folder)
            return failed(ReplaceStep::kOldFileIsFolder, 0);
    }
    DWORD error = 0;
    TemporaryFile temporary;
    if (!temporary.create(folder, error))
        return failed(ReplaceStep::kTemporaryNotMade, error);
    if (!write_all(temporary.get(), bytes, error))
        return failed(ReplaceStep::kNotWritten, error);
    if (kept.exists && kept.trusted) {
        const ReplaceStep step = carry_over(temporary.get(), kept, error);
        if (step != ReplaceStep::kDone)
            return failed(step, error);
    }
    if (g_before_rename)
        if (const DWORD hook_error = g_before_rename(temporary.get()))
            return failed(ReplaceStep::kNotRenamed, hook_error);
    old.reset();
    for (int attempt = 1;; ++attempt) {
        if (rename_into(temporary.get(), folder, name, replace, error)) {
            temporary.placed();
            return ReplaceOutcome();
        }
        // The name taken, where the file there is kept.
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            return failed(ReplaceStep::kNameTaken, error);
        const bool blocked = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!blocked || attempt == kAttempts)
            return failed(ReplaceStep::kNotRenamed, error);
        Sleep(kRetryMs);
    }
}

DaclWrite set_replace_dacl_write(DaclWrite write) {
    const DaclWrite previous = g_dacl_write;
    g_dacl_write = write;
    return previous;
}

BeforeRename set_replace_before_rename(BeforeRename hook) {
    const BeforeRename previous = g_before_rename;
    g_before_rename = hook;
    return previous;
}

} // namespace tq
