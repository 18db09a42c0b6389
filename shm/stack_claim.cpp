// The running stack's claim and its process record.
//
// The claim is an exclusive byte-range lock on a claim file of its own that
// only the stack's accounts may open: a file lock is released by the system
// when its process ends, however it ends, on Windows and under Wine alike,
// and a file's DACL keeps every other account from opening the file at all,
// so none can hold the lock first or keep a handle that blocks the next stack.
// (A lock on the backing file could be taken by any reader, who may read it.
// A mutex in a private namespace would do on Windows, but Wine 8 has none:
// CreateBoundaryDescriptorW gives null there and AddSIDToBoundaryDescriptor
// is not implemented.)
//
// Tools cannot open the claim file, so the stack also publishes which process
// it is, in a named section that only the stack's accounts may write; a tool
// believes it only while that process is alive and started at the recorded
// time, and only when a trusted account made the section.
#include "shm/stack_claim.h"

#include <cwchar>
#include <string>
#include <utility>

#include "layout/product_layout.h"
#include "shm/area_creation.h"
#include "shm/area_path.h"
#include "shm/attachment_state.h"
#include "shm/mapping_takeover.h"
#include "shm/named_mapping.h"
#include "shm/shm_report.h"
#include "shm/stack_record.h"
#include "shm/stack_security.h"
#include "util/win_handles.h"

namespace {

using tq_layout::kClaimFileName;
const RefusalTexts kClaimFileRefusal = {"The claim file is not a plain file",
                                        "The claim file has an untrusted owner"};
constexpr DWORD kClaimLength = 1; // byte 0 of the claim file

// The record's section: the stack's accounts write it, readers only read it
// and its owner. The accounts a stack runs as may also set its DACL, so that
// a stack of another of them takes over a section that a tool kept alive.
constexpr DWORD kRecordWriteRights = FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL | DELETE;
constexpr DWORD kRecordOwnRights = kRecordWriteRights | WRITE_DAC;
constexpr DWORD kRecordReadRights = FILE_MAP_READ | READ_CONTROL;

std::string narrowed(const wchar_t* text) {
    char buffer[shm_layout::kPathChars * 2] = {};
    size_t converted = 0;
    // A cut text (STRUNCATE) still names the object; a text that does not convert is left out.
    const errno_t error = wcstombs_s(&converted, buffer, sizeof buffer, text, _TRUNCATE);
    if (error != 0 && error != STRUNCATE)
        return std::string();
    return buffer;
}

// Whether object's owner is trusted; otherwise refusal (with the owner) is
// reported under fn and refusal_code is the last error.
bool trusted_owner(const char* fn, HANDLE object, SE_OBJECT_TYPE type, DWORD refusal_code,
                   const char* refusal) {
    bool trusted = false;
    std::string owner;
    if (!check_object_owner(fn, object, type, trusted, owner))
        return false;
    if (!trusted) {
        SetLastError(refusal_code);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, refusal_code, "%s owner=%s",
                      refusal, owner.c_str());
    }
    return trusted;
}

bool claim_file_path(const char* fn, AreaLocation& where) {
    if (!area_data_folder(fn, "GetEnvironmentVariable failed", where))
        return false;
    if (wcsncat_s(where.path, shm_layout::kPathChars, kClaimFileName, _TRUNCATE) != 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "The claim file's path is too long");
        return false;
    }
    return true;
}

// The claim file, made when missing; kept only when it is plain and its
// owner is trusted (another account's file could be held open by its owner).
// Only the accounts a stack runs as may open it: no account has to be looked
// up, so a start whose accounts are unknown fails later, at the grants.
tq::UniqueFile open_claim_file(const char* fn) {
    AreaLocation where;
    if (!claim_file_path(fn, where))
        return {};
    StackObjectSecurity security;
    if (!security.build(nullptr, {kAreaFileWriteRights, 0, 0})) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "The claim file's security could not be built");
        return {};
    }
    tq::CheckedFile file = tq::open_trusted_object(
        where.base(), where.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        security.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (!file) {
        if (file.verdict == tq::PathVerdict::kQueryFailed)
            SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "CreateFile failed. path=%ls", where.path);
        else
            report_refused(fn, __LINE__, kClaimFileRefusal, where.path, file.verdict, file.owner);
        return {};
    }
    return std::move(file.handle);
}

// The record's section, made anew or taken over from a stack that is gone
// (a tool's handle keeps it alive) when a trusted account made it; any other
// is refused before anything of the area is touched. Until the area is
// ready it is open to the own accounts only.
tq::UniqueHandle create_record_section(const char* fn) {
    StackObjectSecurity security;
    if (!security.build(nullptr, {kRecordOwnRights, 0, 0})) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "The stack process record's security could not be built");
        return {};
    }
    NamedMapping made =
        create_named_mapping(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE,
                             stack_record::kName, kTakeOverAccess, sizeof(stack_record::Record));
    tq::UniqueHandle section(std::move(made.handle));
    if (!section) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "CreateFileMapping failed. name=%ls", stack_record::kName);
        return {};
    }
    if (!made.existed)
        return section;
    const std::string refusal =
        std::string("Stack process record has been created by an untrusted owner. name=") +
        narrowed(stack_record::kName);
    if (!trusted_owner(fn, section.get(), SE_KERNEL_OBJECT, ERROR_ALREADY_EXISTS, refusal.c_str()))
        return {};
    return section;
}

bool own_record(const char* fn, stack_record::Record& record) {
    BY_HANDLE_FILE_INFORMATION file{};
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetFileInformationByHandle(g_shm.shm_file.get(), &file)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetFileInformationByHandle failed");
        return false;
    }
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "GetProcessTimes failed");
        return false;
    }
    record.process_id = GetCurrentProcessId();
    record.volume_serial = file.dwVolumeSerialNumber;
    record.file_index = (uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow;
    record.start_time = (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    return true;
}

} // namespace

int take_stack_claim(const char* fn) {
    tq::UniqueFile file = open_claim_file(fn);
    if (!file)
        return 0;
    OVERLAPPED at{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    kClaimLength, 0, &at)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                          "LockFileEx failed");
            return 0;
        }
        SetLastError(kShmErrStackRunning);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kOwnError, kShmErrStackRunning,
                      "Another stack holds the status area");
        return 0;
    }
    tq::UniqueHandle section = create_record_section(fn);
    if (!section)
        return 0;
    g_shm.stack_claim.reset(file.release()); // the lock goes with the handle
    g_shm.stack_record.reset(section.release());
    return 1;
}

int publish_stack_process(const char* fn, const SetDaclTbl* accounts) {
    stack_record::Record own{};
    if (!own_record(fn, own))
        return 0;
    // Now the readers may see it too.
    StackObjectSecurity security;
    if (!security.build(accounts, {kRecordOwnRights, kRecordWriteRights, kRecordReadRights})) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "The stack process record's security could not be built");
        return 0;
    }
    if (!SetKernelObjectSecurity(g_shm.stack_record.get(), DACL_SECURITY_INFORMATION,
                                 security.attributes()->lpSecurityDescriptor)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "SetKernelObjectSecurity failed");
        return 0;
    }
    auto* record = static_cast<stack_record::Record*>(MapViewOfFile(
        g_shm.stack_record.get(), FILE_MAP_WRITE, 0, 0, sizeof(stack_record::Record)));
    if (record == nullptr) {
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "MapViewOfFile failed");
        return 0;
    }
    // The process ID last: a reader that finds it finds the rest.
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&record->process_id), 0);
    record->volume_serial = own.volume_serial;
    record->file_index = own.file_index;
    record->start_time = own.start_time;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&record->process_id),
                        static_cast<LONG>(own.process_id));
    g_shm.stack_record_view.reset(record);
    return 1;
}

void StackRecordViewTraits::close(stack_record::Record* record) noexcept {
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&record->process_id), 0);
    UnmapViewOfFile(record);
}

void release_stack_claim() {
    g_shm.stack_record_view.reset();
    g_shm.stack_record.reset();
    g_shm.stack_claim.reset();
}
