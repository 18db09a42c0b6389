#include "util/process_list.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace tq {

namespace {

using NTSTATUS_ = LONG;
constexpr ULONG kSystemProcessInformation = 5;
constexpr NTSTATUS_ kStatusInfoLengthMismatch = static_cast<NTSTATUS_>(0xC0000004);
constexpr ULONG kFirstListBytes = 256 * 1024;
constexpr int kListTries = 8; // the list grows between the size's query and the read

using QuerySystemInformation = NTSTATUS_(NTAPI*)(ULONG, void*, ULONG, ULONG*);
using StatusToError = ULONG(NTAPI*)(NTSTATUS_);

// The first fields of SYSTEM_PROCESS_INFORMATION, which the system's headers
// mostly leave reserved.
struct ProcessEntry {
    ULONG next_entry_offset;
    ULONG number_of_threads;
    LARGE_INTEGER working_set_private_size;
    ULONG hard_fault_count;
    ULONG number_of_threads_high_watermark;
    ULONGLONG cycle_time;
    LARGE_INTEGER create_time;
    LARGE_INTEGER user_time;
    LARGE_INTEGER kernel_time;
    struct {
        USHORT length, maximum_length;
        PWSTR buffer;
    } image_name;
    LONG base_priority;
    HANDLE unique_process_id;
};
static_assert(offsetof(ProcessEntry, create_time) == 32, "the entry's layout");
static_assert(offsetof(ProcessEntry, unique_process_id) == 80, "the entry's layout");

template <typename Function> Function ntdll_function(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); // in every process
    return ntdll != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
               : nullptr;
}

bool read_list(std::vector<BYTE>& list) {
    auto query = ntdll_function<QuerySystemInformation>("NtQuerySystemInformation");
    auto to_error = ntdll_function<StatusToError>("RtlNtStatusToDosError");
    if (query == nullptr || to_error == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    ULONG size = kFirstListBytes;
    for (int tries = 0; tries < kListTries; ++tries) {
        list.assign(size, 0);
        ULONG needed = 0;
        const NTSTATUS_ status =
            query(kSystemProcessInformation, list.data(), static_cast<ULONG>(list.size()), &needed);
        if (status >= 0)
            return true;
        if (status != kStatusInfoLengthMismatch) {
            SetLastError(to_error(status));
            return false;
        }
        size = needed > size ? needed + needed / 4 : size * 2;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
}

} // namespace

bool find_listed_process(DWORD process_id, ListedProcess& found) {
    found = {};
    std::vector<BYTE> list;
    if (!read_list(list))
        return false;
    for (size_t at = 0; at + sizeof(ProcessEntry) <= list.size();) {
        ProcessEntry entry;
        memcpy(&entry, list.data() + at, sizeof entry);
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.unique_process_id)) ==
                process_id &&
            entry.number_of_threads != 0) {
            found.running = true;
            found.start_time = static_cast<uint64_t>(entry.create_time.QuadPart);
            return true;
        }
        if (entry.next_entry_offset == 0)
            break;
        at += entry.next_entry_offset;
    }
    return true;
}

} // namespace tq
