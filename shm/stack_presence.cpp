// Which process the stack that holds the status area is, as a tool sees it:
// the record the stack published in the data folder, believed only when the
// file passes the owner rule, names this backing file, and its process has
// not exited and started at the time recorded. Nothing a reader can hold,
// lock or make changes the answer to a running stack: a file another account
// made is not used, an object under any name plays no part, and a process ID
// alone is not enough (it may be that of another process by now). No right
// on the stack's process is needed.
#include <cwchar>
#include <string>

#include "shm/area_path.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/presence_seam.h"
#include "shm/shm_report.h"
#include "shm/stack_record.h"
#include "util/path_identity.h"
#include "util/process_list.h"
#include "util/win_handles.h"

namespace {

constexpr char kFunction[] = "query_stack_process";
#define PRESENCE_REPORT(level, high, low, ...)                                                     \
    SHM_REPORT_AT(kFunction, __LINE__, level, high, low, __VA_ARGS__)

const RefusalTexts kRecordRefusal = {"The stack process record is not a plain file. It is not used",
                                     "The stack process record has an untrusted owner. It is not "
                                     "used"};

// A stack writes its record in microseconds, at its start and its stop; a
// record that stays odd (or keeps changing) for this many reads is one whose
// writer ended halfway: it shows no stack.
constexpr int kRecordReads = 100;

HANDLE open_process_default(DWORD access, DWORD process_id) {
    return OpenProcess(access, FALSE, process_id);
}
StackProcessOpen g_open_process = open_process_default;

uint64_t as_number(const FILETIME& time) {
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// One whole record out of view, or false when none could be had.
bool read_whole(const stack_record::Record* shown, stack_record::Record& record) {
    // (A read-only view: an interlocked read would write.)
    const auto* sequence = reinterpret_cast<const volatile uint32_t*>(&shown->sequence);
    for (int read = 0; read < kRecordReads; ++read) {
        if (read != 0)
            Sleep(read < 3 ? 0 : 1);
        const uint32_t before = *sequence;
        MemoryBarrier();
        if ((before & 1) != 0)
            continue;
        record.process_id = shown->process_id;
        record.volume_serial = shown->volume_serial;
        record.file_index = shown->file_index;
        record.start_time = shown->start_time;
        MemoryBarrier();
        if (*sequence == before)
            return true;
    }
    record = {};
    return false;
}

// The record file beside the backing file (where.path names the latter), when
// it is there and may be believed; a record of process 0 otherwise. false
// (reported) when that cannot be told.
bool read_record(const AreaLocation& backing, stack_record::Record& record) {
    record = {};
    AreaLocation where = backing;
    wchar_t* name = wcsrchr(where.path, L'\\');
    if (name == nullptr)
        return true;
    name[1] = L'\0';
    if (wcsncat_s(where.path, shm_layout::kPathChars, stack_record::kFileName, _TRUNCATE) != 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "The stack process record's path is too long");
        return false;
    }
    // Shared for everything: a reader keeps no stack from writing it. One of
    // the area's files: the stack's writer group may write it.
    tq::CheckedFile file =
        tq::open_trusted_object(where.base(), where.path, GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, tq::TrustScope::kArea);
    if (!file) {
        if (file.verdict != tq::PathVerdict::kQueryFailed) {
            warn_refused(kFunction, __LINE__, kRecordRefusal, where.path, file.verdict, file.owner);
            return true;
        }
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "CreateFile failed. path=%ls", where.path);
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle.get(), &size)) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "GetFileSizeEx failed");
        return false;
    }
    if (size.QuadPart < static_cast<LONGLONG>(sizeof record))
        return true; // made, not written yet
    // Through a view: a byte-range lock that another reader holds on the
    // file keeps ReadFile out, not a view.
    tq::UniqueHandle mapping(
        CreateFileMappingW(file.handle.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    tq::UniqueView view(mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof record)
                                : nullptr);
    if (!view) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "MapViewOfFile failed");
        return false;
    }
    read_whole(static_cast<const stack_record::Record*>(view.get()), record);
    return true;
}

bool is_this_file(HANDLE file, const stack_record::Record& record, bool& same) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "GetFileInformationByHandle failed");
        return false;
    }
    same = info.dwVolumeSerialNumber == record.volume_serial &&
           ((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == record.file_index;
    return true;
}

// Whether the recorded process runs: it has not exited, and it is the one
// that started then. Its handle, where this account may open it; otherwise
// the system's process list, which needs no right on the process.
bool is_running(const stack_record::Record& record, bool& running) {
    running = false;
    tq::UniqueHandle process(
        g_open_process(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, record.process_id));
    if (!process) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) // no such process
            return true;
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                            "OpenProcess failed. process=%lu",
                            static_cast<unsigned long>(record.process_id));
            return false;
        }
        tq::ListedProcess listed;
        if (!tq::find_listed_process(record.process_id, listed)) {
            PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                            "NtQuerySystemInformation failed. process=%lu",
                            static_cast<unsigned long>(record.process_id));
            return false;
        }
        running = listed.running && listed.start_time == record.start_time;
        return true;
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "GetProcessTimes failed. process=%lu",
                        static_cast<unsigned long>(record.process_id));
        return false;
    }
    // An ended process stays while handles of it are open; it is signalled.
    // (Its exit code says nothing: a process may end with 259, STILL_ACTIVE.)
    const DWORD waited = WaitForSingleObject(process.get(), 0);
    if (waited == WAIT_FAILED) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "WaitForSingleObject failed. process=%lu",
                        static_cast<unsigned long>(record.process_id));
        return false;
    }
    running = as_number(created) == record.start_time && waited == WAIT_TIMEOUT;
    return true;
}

} // namespace

int query_stack_last_process(uint32_t* process_id, uint64_t* start_time, int* running) {
    if (process_id == nullptr)
        return SHM_REJECT("Invalid argument. process_id=%p", static_cast<void*>(process_id));
    if (start_time == nullptr)
        return SHM_REJECT("Invalid argument. start_time=%p", static_cast<void*>(start_time));
    if (running == nullptr)
        return SHM_REJECT("Invalid argument. running=%p", static_cast<void*>(running));
    *process_id = 0;
    *start_time = 0;
    *running = 0;
    AreaLocation where;
    if (!area_data_folder(kFunction, "GetEnvironmentVariable failed", where) ||
        !append_backing_file_name(kFunction, where))
        return 0;
    tq::UniqueFile file = open_plain_backing_file(kFunction, where, GENERIC_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!file)
        return 0;
    stack_record::Record record{};
    if (!read_record(where, record))
        return 0;
    if (record.process_id == 0)
        return 1;
    bool same = false, runs = false;
    if (!is_this_file(file.get(), record, same))
        return 0;
    if (!same)
        return 1;
    if (!is_running(record, runs))
        return 0;
    *process_id = record.process_id;
    *start_time = record.start_time;
    *running = runs ? 1 : 0;
    return 1;
}

int query_stack_process(uint32_t* process_id, uint64_t* start_time) {
    if (process_id == nullptr)
        return SHM_REJECT("Invalid argument. process_id=%p", static_cast<void*>(process_id));
    if (start_time == nullptr)
        return SHM_REJECT("Invalid argument. start_time=%p", static_cast<void*>(start_time));
    int running = 0;
    if (!query_stack_last_process(process_id, start_time, &running))
        return 0;
    if (running == 0) {
        *process_id = 0;
        *start_time = 0;
    }
    return 1;
}

StackProcessOpen set_stack_process_open(StackProcessOpen open) {
    StackProcessOpen previous = g_open_process;
    g_open_process = open != nullptr ? open : open_process_default;
    return previous;
}

int query_stack_presence(int* present) {
    if (present == nullptr)
        return SHM_REJECT("Invalid argument. present=%p", static_cast<void*>(present));
    uint32_t process_id = 0;
    uint64_t start_time = 0;
    if (!query_stack_process(&process_id, &start_time))
        return 0;
    *present = process_id != 0 ? 1 : 0;
    return 1;
}
