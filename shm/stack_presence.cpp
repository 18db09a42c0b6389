// Which process the stack that holds the status area is, as a tool sees it:
// the record the stack published, believed only when a trusted account made
// it for this backing file and its process is alive and started at the time
// recorded. Nothing a reader can hold, lock or make changes the answer to a
// running stack: a section another account made is not used, and a process
// ID alone is not enough (it may be that of another process by now).
#include <string>

#include "shm/area_path.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/mapping_takeover.h"
#include "shm/shm_report.h"
#include "shm/stack_record.h"
#include "util/win_handles.h"

namespace {

constexpr char kFunction[] = "query_stack_process";
#define PRESENCE_REPORT(level, high, low, ...)                                                     \
    SHM_REPORT_AT(kFunction, __LINE__, level, high, low, __VA_ARGS__)

uint64_t as_number(const FILETIME& time) {
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// The record when one is there and may be believed; a record of process 0
// otherwise. false (reported) when that cannot be told.
bool read_record(stack_record::Record& record) {
    record = {};
    tq::UniqueHandle section(
        OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, stack_record::kName));
    if (!section) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "OpenFileMapping failed. name=%ls", stack_record::kName);
        return false;
    }
    bool trusted = false;
    std::string owner;
    if (!check_object_owner(kFunction, section.get(), SE_KERNEL_OBJECT, trusted, owner))
        return false;
    if (!trusted) {
        PRESENCE_REPORT(kLevelWarning, shm_code::kOwnWarning, ERROR_ALREADY_EXISTS,
                        "Stack process record has been created by an untrusted owner. It is "
                        "not used. name=%ls owner=%s",
                        stack_record::kName, owner.c_str());
        return true;
    }
    tq::UniqueView view(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, sizeof record));
    if (!view) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(), "MapViewOfFile failed");
        return false;
    }
    const auto* shown = static_cast<const stack_record::Record*>(view.get());
    // The process ID first: the stack writes it last and clears it first.
    // (A read-only view: an interlocked read would write.)
    record.process_id = *reinterpret_cast<const volatile uint32_t*>(&shown->process_id);
    MemoryBarrier();
    record.volume_serial = shown->volume_serial;
    record.file_index = shown->file_index;
    record.start_time = shown->start_time;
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

// Whether the recorded process runs: alive, and the one that started then.
bool is_running(const stack_record::Record& record, bool& running) {
    running = false;
    tq::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.process_id));
    if (!process) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) // no such process
            return true;
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "OpenProcess failed. process=%lu",
                        static_cast<unsigned long>(record.process_id));
        return false;
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exit_code = 0;
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
        !GetExitCodeProcess(process.get(), &exit_code)) {
        PRESENCE_REPORT(kLevelError, shm_code::kSysError, GetLastError(),
                        "GetProcessTimes failed. process=%lu",
                        static_cast<unsigned long>(record.process_id));
        return false;
    }
    // An ended process stays while handles of it are open.
    running = as_number(created) == record.start_time && exit_code == STILL_ACTIVE;
    return true;
}

} // namespace

int query_stack_process(uint32_t* process_id, uint64_t* start_time) {
    if (process_id == nullptr)
        return SHM_REJECT("Invalid argument. process_id=%p", static_cast<void*>(process_id));
    if (start_time == nullptr)
        return SHM_REJECT("Invalid argument. start_time=%p", static_cast<void*>(start_time));
    *process_id = 0;
    *start_time = 0;
    AreaLocation where;
    if (!area_data_folder(kFunction, "GetEnvironmentVariable failed", where) ||
        !append_backing_file_name(kFunction, where))
        return 0;
    tq::UniqueFile file = open_plain_backing_file(kFunction, where, GENERIC_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!file)
        return 0;
    stack_record::Record record{};
    if (!read_record(record))
        return 0;
    if (record.process_id == 0)
        return 1;
    bool same = false, running = false;
    if (!is_this_file(file.get(), record, same))
        return 0;
    if (!same)
        return 1;
    if (!is_running(record, running))
        return 0;
    if (running) {
        *process_id = record.process_id;
        *start_time = record.start_time;
    }
    return 1;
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
