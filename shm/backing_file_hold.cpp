#include "shm/backing_file_hold.h"

#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/mapping_takeover.h"
#include "shm/record_layout.h"
#include "shm/shm_report.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

namespace {

// Read, write and the DACL (the grant goes through this handle). The owner
// of a new file is given by the creation's descriptor; an existing one keeps
// its checked, trusted owner.
constexpr DWORD kCreatorAccess = GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC;
// FILE_FLAG_OVERLAPPED is not asked for: the reads and writes below pass an OVERLAPPED only for
// its offset and use the byte count as soon as the call returns.
constexpr DWORD kCreatorFlags = FILE_ATTRIBUTE_NORMAL;

// A larger file is no area: its bytes are not kept, and creation stops
// before it is emptied.
constexpr LONGLONG kMaxSavedBytes = 1 << 20;

// Which file a handle has open: volume and file index.
struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && high == o.high && low == o.low;
    }
};

bool identity_of(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Sets the length through the handle without moving its file pointer. Callers tell a mapped file
// from a real failure by GetLastError, so nothing may come between this call and that check.
bool set_end(HANDLE file, LONGLONG end_of_file) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = end_of_file;
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

constexpr char kMappedFileUsed[] = "File has been mapped by another process. It is used "
                                   "without truncation";

} // namespace

bool hold_backing_file(const char* fn, const AreaLocation& where, SECURITY_ATTRIBUTES* security,
                       BackingFileHold& hold) {
    hold.file =
        tq::open_trusted_object(where.base(), where.path, kCreatorAccess, FILE_SHARE_READ, security,
                                OPEN_ALWAYS, kCreatorFlags, tq::TrustScope::kArea);
    if (!hold.file && hold.file.verdict == tq::PathVerdict::kQueryFailed &&
        GetLastError() == ERROR_SHARING_VIOLATION) {
        hold.file =
            open_checked_backing_file(fn, where, kCreatorAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, kCreatorFlags);
        if (!hold.file)
            return false;
        // Only the area's own mapping, alive across a restart of the stack,
        // may keep the file open for writing; any other object under its
        // name is refused as a take-over would refuse it.
        tq::UniqueHandle mapping(
            OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, shm_layout::kSharedMappingName));
        if (mapping) {
            hold.shared_writes =
                refuse_unless_area_mapping(fn, mapping.get(), hold.file.handle.get()) != 0;
            if (!hold.shared_writes)
                hold.file = tq::CheckedFile();
            return hold.shared_writes;
        }
        hold.file = tq::CheckedFile();
        SetLastError(ERROR_SHARING_VIOLATION);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, ERROR_SHARING_VIOLATION,
                      "The backing file is open for writing in another process. path=%ls",
                      where.path);
        return false;
    }
    if (hold.file)
        return true;
    report_backing_file_failure(fn, where, hold.file);
    return false;
}

bool share_backing_file_for_writers(const char* fn, const AreaLocation& where,
                                    BackingFileHold& hold) {
    if (hold.shared_writes)
        return true;
    // The identity has to be read while the first handle is open, because the second open finds
    // the file by name alone.
    FileIdentity before, now;
    if (!identity_of(hold.file.handle.get(), before)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetFileInformationByHandle failed");
        return false;
    }
    // Both cannot be open at once: the held handle shares no writing.
    const bool created = hold.file.created;
    hold.file.handle.reset();
    hold.file =
        open_checked_backing_file(fn, where, kCreatorAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, kCreatorFlags);
    // An OPEN_EXISTING open cannot tell that this creation made the file. The flag is put back
    // before the result is checked, so that restore_backing_file still removes a new file when the
    // reopening failed.
    hold.file.created = created;
    if (!hold.file)
        return false;
    if (!identity_of(hold.file.handle.get(), now) || !(now == before)) {
        hold.file.handle.reset();
        SetLastError(kShmErrNotPlainFile);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, kShmErrNotPlainFile,
                      "The backing file was replaced while it was opened. path=%ls", where.path);
        return false;
    }
    hold.shared_writes = true;
    return true;
}

bool save_and_empty_backing_file(const char* fn, HANDLE file, BackingFileHold& hold) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetFileSizeEx failed");
        return false;
    }
    // Checked before the allocation and the casts below, which it keeps in range. A file of
    // exactly 1048576 bytes is still accepted, one of 1048577 is refused untouched.
    if (size.QuadPart > kMaxSavedBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, ERROR_FILE_TOO_LARGE,
                      "The backing file is too large for an area. size=%lld", size.QuadPart);
        return false;
    }
    hold.saved.assign(static_cast<size_t>(size.QuadPart), 0);
    DWORD read = 0;
    // The zeroed offset reads from the file's start wherever its pointer stands. A short read
    // counts as a failure, since a partial copy could not restore the file.
    OVERLAPPED at{};
    if (!hold.saved.empty() &&
        (!ReadFile(file, hold.saved.data(), static_cast<DWORD>(hold.saved.size()), &read, &at) ||
         read != hold.saved.size())) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "ReadFile failed");
        return false;
    }
    if (set_end(file, 0)) {
        // Set only once saved holds the whole file; on the failure paths it stays false and the
        // file keeps its bytes.
        hold.emptied = true;
        return true;
    }
    if (GetLastError() == ERROR_USER_MAPPED_FILE) {
        SHM_REPORT_AT(fn, __LINE__, kLevelInformation, shm_code::kNotice, ERROR_USER_MAPPED_FILE,
                      "%s", kMappedFileUsed);
        hold.emptied = true; // the defaults overwrite it
        return true;
    }
    SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                  "SetFileInformationByHandle failed");
    return false;
}

bool fit_backing_file(const char* fn, HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetFileSizeEx failed");
        return false;
    }
    // A file of the right size is left alone; otherwise the same call cuts or extends it.
    if (size.QuadPart == shm_layout::kAreaSize || set_end(file, shm_layout::kAreaSize))
        return true;
    // Only a longer file may stay as it is, since it still contains the whole area. A shorter one
    // that cannot be extended is a failure.
    if (GetLastError() == ERROR_USER_MAPPED_FILE && size.QuadPart > shm_layout::kAreaSize) {
        SHM_REPORT_AT(fn, __LINE__, kLevelInformation, shm_code::kNotice, ERROR_USER_MAPPED_FILE,
                      "%s", kMappedFileUsed);
        return true;
    }
    SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                  "SetFileInformationByHandle failed");
    return false;
}

void restore_backing_file(const char* fn, const AreaLocation& where, HANDLE file,
                          const BackingFileHold& hold) {
    tq::LastErrorKeeper keep; // the creation's failure stays the reason
    // A file this creation made has no earlier bytes to put back: it is deleted when file is null
    // and left alone while a handle is passed.
    if (hold.file.created) {
        if (file == nullptr)
            tq::delete_plain_file(where.base(), where.path);
        return;
    }
    // Without the emptied check, a file refused for its size would be cut to nothing here, because
    // saved is still empty then.
    if (!hold.emptied || file == nullptr)
        return;
    DWORD written = 0;
    OVERLAPPED at{};
    // Bytes first, length second: with 300 saved bytes, the write covers offsets 0 to 299 and
    // set_end then cuts whatever the creation put behind them. An empty saved skips the write and
    // only sets the length to 0.
    const bool back =
        (hold.saved.empty() || (WriteFile(file, hold.saved.data(),
                                          static_cast<DWORD>(hold.saved.size()), &written, &at) &&
                                written == hold.saved.size()));
    // A file still mapped keeps its length; its first bytes are its own again.
    if (!back || (!set_end(file, static_cast<LONGLONG>(hold.saved.size())) &&
                  GetLastError() != ERROR_USER_MAPPED_FILE))
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "The backing file could not be restored. path=%ls", where.path);
}
