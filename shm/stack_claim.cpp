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
// it is, in a record file beside the claim that only the stack's accounts may
// write; a tool believes it only while that process is alive and started at
// the recorded time, and only when the file passes the owner rule. A record
// that cannot be made is reported and the stack runs on: tools then see no
// stack, never a wrong one.
#include "shm/stack_claim.h"

#include <aclapi.h>

#include <cwchar>
#include <utility>

#include "layout/product_layout.h"
#include "shm/area_creation.h"
#include "shm/area_path.h"
#include "shm/attachment_state.h"
#include "shm/shm_report.h"
#include "shm/stack_record.h"
#include "shm/stack_security.h"
#include "util/win_handles.h"

namespace {

using tq_layout::kClaimFileName;
const RefusalTexts kClaimFileRefusal = {"The claim file is not a plain file",
                                        "The claim file has an untrusted owner"};
constexpr DWORD kClaimLength = 1; // byte 0 of the claim file

const RefusalTexts kRecordFileRefusal = {"The stack process record is not a plain file",
                                         "The stack process record has an untrusted owner"};

// The record file's rights: the stack's own accounts may also set its DACL
// (a later run may have other accounts), its writers write it, its readers
// read it.
constexpr DWORD kRecordOwnRights = kAreaFileWriteRights | WRITE_DAC;
constexpr DWORD kRecordWriteRights = kAreaFileWriteRights;
constexpr DWORD kRecordReadRights = kAreaFileReadRights;
// Readers need only read; no other handle may write while the stack holds it.
constexpr DWORD kRecordShare = FILE_SHARE_READ;

// A file of the stack's beside the backing file: the data folder, then name.
bool data_folder_file(const char* fn, const wchar_t* name, AreaLocation& where) {
    if (!area_data_folder(fn, "GetEnvironmentVariable failed", where))
        return false;
    if (wcsncat_s(where.path, shm_layout::kPathChars, name, _TRUNCATE) != 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        SHM_REPORT_AT(fn, __LINE__, kLevelError, shm_code::kSysError, GetLastError(),
                      "The path is too long. name=%ls", name);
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
    if (!data_folder_file(fn, kClaimFileName, where))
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

// The record file, made when missing, with the rights of accounts; one left
// by an earlier run gets them again. Held until the claim is let go of.
tq::UniqueFile open_record_file(const char* fn, const SetDaclTbl* accounts) {
    AreaLocation where;
    if (!data_folder_file(fn, stack_record::kFileName, where))
        return {};
    StackObjectSecurity security;
    if (!security.build(accounts, {kRecordOwnRights, kRecordWriteRights, kRecordReadRights})) {
        SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kSysWarning, GetLastError(),
                      "The stack process record's security could not be built");
        return {};
    }
    // One of the area's files: the stack's writer group may write it.
    tq::CheckedFile file = tq::open_trusted_object(
        where.base(), where.path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, kRecordShare,
        security.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, tq::TrustScope::kArea);
    if (!file) {
        if (file.verdict == tq::PathVerdict::kQueryFailed)
            SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kSysWarning, GetLastError(),
                          "CreateFile failed. path=%ls", where.path);
        else
            warn_refused(fn, __LINE__, kRecordFileRefusal, where.path, file.verdict, file.owner);
        return {};
    }
    if (!file.created &&
        SetSecurityInfo(file.handle.get(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, security.dacl(), nullptr) != ERROR_SUCCESS) {
        // Its rights are still a run of the stack's: it is used as it is.
        SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kSysWarning, GetLastError(),
                      "SetSecurityInfo failed. path=%ls", where.path);
    }
    return std::move(file.handle);
}

// A writable view of the record file's first bytes (the file grows to them).
void* map_record(const char* fn, HANDLE file) {
    tq::UniqueHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0,
                                                sizeof(stack_record::Record), nullptr));
    void* view =
        mapping ? MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(stack_record::Record))
                : nullptr;
    if (view == nullptr)
        SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kSysWarning, GetLastError(),
                      "The stack process record could not be mapped");
    return view; // keeps its mapping alive
}

// Writes record into the view as one whole: the sequence is odd meanwhile.
void write_record(void* view, const stack_record::Record& record) {
    auto* shown = static_cast<stack_record::Record*>(view);
    auto* sequence = reinterpret_cast<volatile LONG*>(&shown->sequence);
    const LONG begun = InterlockedIncrement(sequence);
    if ((begun & 1) == 0) // a writer that ended halfway left it odd
        InterlockedIncrement(sequence);
    MemoryBarrier();
    shown->process_id = record.process_id;
    shown->volume_serial = record.volume_serial;
    shown->reserved = 0;
    shown->file_index = record.file_index;
    shown->start_time = record.start_time;
    MemoryBarrier();
    InterlockedIncrement(sequence);
}

bool own_record(const char* fn, stack_record::Record& record) {
    BY_HANDLE_FILE_INFORMATION file{};
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetFileInformationByHandle(g_shm.shm_file.get(), &file)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kSysWarning, GetLastError(),
                      "GetFileInformationByHandle failed");
        return false;
    }
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        SHM_REPORT_AT(fn, __LINE__, kLevelWarning, shm_code::kSysWarning, GetLastError(),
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
    g_shm.stack_claim.reset(file.release()); // the lock goes with the handle
    return 1;
}

void publish_stack_process(const char* fn, const SetDaclTbl* accounts) {
    stack_record::Record own{};
    if (!own_record(fn, own))
        return;
    // A second publish writes the same view again.
    if (!g_shm.stack_record_view) {
        tq::UniqueFile file = open_record_file(fn, accounts);
        if (!file)
            return;
        void* view = map_record(fn, file.get());
        if (view == nullptr)
            return;
        g_shm.stack_record.reset(file.release());
        g_shm.stack_record_view.reset(static_cast<stack_record::Record*>(view));
    }
    write_record(g_shm.stack_record_view.get(), own);
}

void StackRecordViewTraits::close(stack_record::Record* record) noexcept {
    tq::LastErrorKeeper keep;
    write_record(record, stack_record::Record{}); // the file stays: it says no stack
    UnmapViewOfFile(record);
}

void release_stack_claim() {
    g_shm.stack_record_view.reset();
    g_shm.stack_record.reset();
    g_shm.stack_claim.reset();
}
