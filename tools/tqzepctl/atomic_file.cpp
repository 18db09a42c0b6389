#include "atomic_file.h"

#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <vector>

#include "code_page.h"
#include "tools/common/error_names.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

namespace tqzepctl {
namespace {

// A reader that has the file open without delete sharing makes the
// replacement fail for as long as it holds it; such reads are short, so it
// is tried a few times. The folder is held meanwhile: nothing can be
// swapped in between the attempts.
constexpr int kAttempts = 10;
constexpr DWORD kRetryMs = 50;
constexpr int kNameAttempts = 16;

// Attributes an operator may set on the file and that a replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_OFFLINE;

std::string words(DWORD code) {
    return std::string(error_name(code, 0)) + ", error " + std::to_string(code);
}

std::string shown(const std::wstring& path) {
    return code_page_from_wide(path);
}

// The name as a counted string for the NT calls, which open relative to a
// folder handle (RootDirectory): the only Win32-reachable way, on Windows
// and Wine alike, to create and open a file in a held folder rather than at
// a path.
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
tq::UniqueFile create_in(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                         ULONG disposition, ULONG options, DWORD& error) {
    RelativeName relative(folder, name);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &relative.attributes, &io,
                                         nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        error = RtlNtStatusToDosError(status);
        return tq::UniqueFile();
    }
    return tq::UniqueFile(handle);
}

// The folder, opened once and held as a pinned folder is (the access takes
// share access and delete sharing is left out), so it cannot be renamed,
// removed or replaced by a link while this handle is open.
tq::UniqueFile open_folder(const std::wstring& folder, std::string& error) {
    tq::UniqueFile handle(CreateFileW(
        folder.c_str(), tq::kPinnedFolderAccess, tq::kPinnedFolderShare, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                    ? "the folder " + shown(folder) + " does not exist"
                    : "the folder " + shown(folder) + " cannot be opened (" + words(code) + ")";
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring final_path;
    if (!GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = shown(folder) + " is not a folder";
        return tq::UniqueFile();
    }
    // Its final path must be the path named: a link in it (a junction, a
    // symbolic link, a folder swapped for one) leads elsewhere.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !tq::final_path_name(handle.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, final_path)) {
        error = "the folder " + shown(folder) + " is a link or cannot be told from one";
        return tq::UniqueFile();
    }
    std::wstring plain = final_path;
    if (plain.rfind(L"\\\\?\\UNC\\", 0) == 0)
        plain = L"\\\\" + plain.substr(8);
    else if (plain.rfind(L"\\\\?\\", 0) == 0)
        plain = plain.substr(4);
    if (CompareStringOrdinal(plain.c_str(), -1, folder.c_str(), -1, TRUE) != CSTR_EQUAL) {
        error = "the folder " + shown(folder) + " is reached through a link (it is " +
                shown(plain) + "); nothing is written there";
        return tq::UniqueFile();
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

    // "tqzXXXXXXXX.tmp", a name no other file has (CREATE_NEW); a textfile
    // collector reads *.prom files only.
    bool create(HANDLE folder, DWORD& error) {
        const DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
        for (int i = 0; i < kNameAttempts; ++i) {
            wchar_t name[32];
            swprintf(name, 32, L"tqz%08lx.tmp", static_cast<unsigned long>(seed + i * 7919u));
            file_ =
                create_in(folder, name,
                          GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES,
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
    tq::UniqueFile file_;
    bool placed_ = false;
};

// What the old file carries over to its replacement.
struct Kept {
    bool exists = false;
    bool folder = false;
    DWORD attributes = 0;
    std::vector<BYTE> descriptor; // its DACL, self-relative
};

bool read_old_file(HANDLE folder, const std::wstring& name, Kept& kept, DWORD& error) {
    tq::UniqueFile old = create_in(folder, name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   FILE_OPEN, FILE_OPEN_REPARSE_POINT, error);
    if (!old)
        return error == ERROR_FILE_NOT_FOUND; // a new file: nothing to keep
    kept.exists = true;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(old.get(), FileBasicInfo, &basic, sizeof basic)) {
        error = GetLastError();
        return false;
    }
    kept.attributes = basic.FileAttributes;
    kept.folder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(old.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
        tq::UniqueLocal owner(descriptor);
        const DWORD length = GetSecurityDescriptorLength(descriptor);
        const BYTE* bytes = static_cast<const BYTE*>(descriptor);
        kept.descriptor.assign(bytes, bytes + length);
    }
    return true;
}

// A rename that replaces a file leaves the new file its own DACL and
// attributes, not the replaced one's (as Wine's ReplaceFileW does, measured),
// so the new file is given them through its own handle before it takes the
// old one's name.
void carry_over(HANDLE temporary, const Kept& kept) {
    // SetKernelObjectSecurity sets the DACL as it stands, as SetFileSecurityW
    // does for a path; SetSecurityInfo would add the folder's inheritable
    // entries to a DACL that is not protected.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PSECURITY_DESCRIPTOR descriptor = const_cast<BYTE*>(kept.descriptor.data());
    if (!kept.descriptor.empty() && GetSecurityDescriptorControl(descriptor, &control, &revision))
        SetKernelObjectSecurity(
            temporary,
            DACL_SECURITY_INFORMATION |
                ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : 0),
            descriptor);
    FILE_BASIC_INFO basic{}; // zero times: unchanged
    basic.FileAttributes = kept.attributes & kKeptAttributes;
    if (basic.FileAttributes != 0)
        SetFileInformationByHandle(temporary, FileBasicInfo, &basic, sizeof basic);
}

// Renames the temporary file to `name` in the held folder, replacing the
// old file: NtSetInformationFile's FileRenameInformation with RootDirectory
// set to the folder handle and ReplaceIfExists, which Windows and Wine both
// resolve relative to RootDirectory. (SetFileInformationByHandle's
// FileRenameInfo passes the name through as it stands on Windows, but
// Wine's turns it into a full path from the current folder first, so it is
// not used.) The record is FILE_RENAME_INFO's layout.
bool rename_into(HANDLE temporary, HANDLE folder, const std::wstring& name, DWORD& error) {
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(
        temporary, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (status >= 0)
        return true;
    error = RtlNtStatusToDosError(status);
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

} // namespace

bool names_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(full_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool replace_file(const std::wstring& path, const std::string& bytes, std::string& error) {
    const std::wstring full = full_path(path);
    const size_t slash = full.find_last_of(L'\\');
    if (full.empty() || slash == std::wstring::npos || slash + 1 == full.size()) {
        error = "it names no file";
        return false;
    }
    // The drive's root keeps its backslash ("C:\").
    const std::wstring folder = full.substr(0, slash == 2 ? 3 : slash);
    const std::wstring name = full.substr(slash + 1);
    tq::UniqueFile held = open_folder(folder, error);
    if (!held)
        return false;

    DWORD code = 0;
    Kept kept;
    if (!read_old_file(held.get(), name, kept, code)) {
        error = "the file there cannot be read (" + words(code) + ")";
        return false;
    }
    if (kept.folder) {
        error = "it is a folder";
        return false;
    }
    TemporaryFile temporary;
    if (!temporary.create(held.get(), code)) {
        error = "no temporary file can be made in " + shown(folder) + " (" + words(code) + ")";
        return false;
    }
    if (!write_all(temporary.get(), bytes, code)) {
        error = "writing the temporary file failed (" + words(code) + ")";
        return false;
    }
    if (kept.exists)
        carry_over(temporary.get(), kept);
    for (int attempt = 1;; ++attempt) {
        if (rename_into(temporary.get(), held.get(), name, code)) {
            temporary.placed();
            return true;
        }
        const bool blocked = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        if (!blocked || attempt == kAttempts) {
            error = "replacing the file failed (" + words(code) + ")";
            return false;
        }
        Sleep(kRetryMs);
    }
}

} // namespace tqzepctl
