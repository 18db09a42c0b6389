// A second process for the status-area tests, steered by its command line:
//   hold-lock <kind> <record> <ready-event> <release-event>
//       attaches read-only, takes the lock, signals ready, holds it until released
//   writer <ready-event> <write-event> <written-event> <quit-event>
//       creates the shared mapping over the backing file, attaches writable,
//       writes 0x00001234 into record 10 when asked
//   read32 <record>
//       attaches read-only, which must go through the shared mapping, and
//       exits with the record's 32-bit value (below 100) or a status of 100 and up
//   fatal-close [events-file]
//       closes a handle that is not one (the process must end with status 1);
//       with events-file, the events it reports are written there
//   fatal-unlock
//       logs into the sandbox, creates the shared mapping, attaches writable and
//       writes the default records again and again while a second thread keeps
//       growing the backing file, until an unlock fails (the process must end
//       with status 1); status 3 when no unlock failed within 20 s
//   lock-loop <kind> <ready-event> <hold-event> <held-event>
//       creates the shared mapping, attaches writable and, again and again,
//       takes the lock of all records (kind 0) or of record 10 (kind 1),
//       writes a count into record 10, holds the lock for 20 ms and lets go;
//       once hold-event is set it keeps the lock, sets held-event and waits
//       to be killed (status 4 if it is not)
//   steal-unlock <read|write|state>
//       logs into the sandbox, creates the shared mapping, attaches writable
//       and reads record 10, writes it, or sets the function state, again and
//       again, while a second thread releases that record's lock (record 64
//       for the state) through the same handle, until an unlock fails (the
//       process must end with status 1); status 3 when none failed within 20 s
//   hold-byte <offset> <exclusive|shared> <ready-event> <release-event>
//       opens the backing file for reading only, as any user may, locks the
//       one byte at <offset> (decimal; 4294967296 is the byte at 4 GiB),
//       signals ready and holds it until released
// Exit status 0 when everything it was asked to do worked.
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>

#include "log/log_report.h"
#include "shm/attachment_state.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"
#include "support/area_file.h"
#include "support/event_recorder.h"
#include "support/expected_names.h"
#include "util/win_handles.h"

namespace {

using namespace tqtest;

constexpr DWORD kWait = 30000;

// Tells the test why a step failed, then gives the step's exit status.
int failed(int status, const char* step) {
    std::fprintf(stderr, "shm_peer: %s failed, last error %lu\n", step, GetLastError());
    return status;
}

tq::UniqueHandle openEvent(const wchar_t* name) {
    return tq::UniqueHandle(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name));
}

// The shared mapping over the sandbox's backing file, as the stack creates it.
struct WriterMapping {
    tq::UniqueFile file;
    tq::UniqueHandle mapping;
};

WriterMapping createSharedMapping() {
    wchar_t profile[MAX_PATH];
    ExpandEnvironmentStringsW(L"%ALLUSERSPROFILE%", profile, MAX_PATH);
    const std::wstring path =
        std::wstring(profile) + expected::kDataFolderBelowProfile + expected::kBackingFileName;
    WriterMapping writer;
    writer.file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // With a descriptor, as the stack makes it: the object then has this
    // account's default owner (one made without any has none under Wine).
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GR;;;WD)", SDDL_REVISION_1, &descriptor, nullptr))
        return writer;
    tq::UniqueLocal descriptorOwner(descriptor);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    if (writer.file)
        writer.mapping.reset(CreateFileMappingW(writer.file.get(), &security,
                                                PAGE_READWRITE | SEC_COMMIT, 0, kAreaBytes,
                                                expected::kSharedMappingName));
    return writer;
}

// Makes the shared mapping and attaches writable to it: 0, or the exit status
// of the step that failed (status, status + 1).
int attachAsWriter(WriterMapping& writer, int status) {
    writer = createSharedMapping();
    if (!writer.mapping)
        return failed(status, "shared mapping");
    if (!attach_softlumoip_info_area_writable())
        return failed(status + 1, "attach");
    return 0;
}

int holdLock(wchar_t** argv) {
    uint8_t kind = static_cast<uint8_t>(_wtoi(argv[2]));
    uint8_t record = static_cast<uint8_t>(_wtoi(argv[3]));
    tq::UniqueHandle ready = openEvent(argv[4]);
    tq::UniqueHandle release = openEvent(argv[5]);
    if (!ready || !release)
        return failed(10, "OpenEvent");
    if (!attach_softlumoip_info_area_readonly())
        return failed(11, "attach");
    if (!shm_lock_file(kind, record, 0))
        return failed(12, "lock");
    SetEvent(ready.get());
    WaitForSingleObject(release.get(), kWait);
    if (!shm_unlock_file(kind, record))
        return failed(13, "unlock");
    return detach_softlumoip_info_area() ? 0 : failed(14, "detach");
}

int writer(wchar_t** argv) {
    tq::UniqueHandle ready = openEvent(argv[2]);
    tq::UniqueHandle write = openEvent(argv[3]);
    tq::UniqueHandle written = openEvent(argv[4]);
    tq::UniqueHandle quit = openEvent(argv[5]);
    if (!ready || !write || !written || !quit)
        return failed(20, "OpenEvent");
    WriterMapping shared;
    if (int status = attachAsWriter(shared, 21))
        return status;
    SetEvent(ready.get());
    if (WaitForSingleObject(write.get(), kWait) != WAIT_OBJECT_0)
        return failed(24, "wait");
    uint32_t value = 0x1234;
    if (write_data_to_softlumoip_info_area(10, &value, sizeof value, 50) != sizeof value)
        return failed(25, "write");
    SetEvent(written.get());
    WaitForSingleObject(quit.get(), kWait);
    return detach_softlumoip_info_area() ? 0 : failed(26, "detach");
}

int read32(wchar_t** argv) {
    uint8_t record = static_cast<uint8_t>(_wtoi(argv[2]));
    if (!attach_softlumoip_info_area_readonly())
        return failed(101, "attach");
    tq::UniqueHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kFallbackMappingName));
    if (local)
        return failed(102, "shared mapping (a fallback was made)");
    uint32_t value = 0;
    if (read_data_from_softlumoip_info_area(record, &value, sizeof value, 50) != sizeof value)
        return failed(103, "read");
    detach_softlumoip_info_area();
    return value < 100 ? static_cast<int>(value) : failed(104, "value below 100");
}

// The lock of all records spans the file's size when it is taken; a file that
// another writer grows meanwhile gives the unlock another range, which fails.
int fatalUnlock() {
    if (!log_start())
        return failed(30, "log_start");
    WriterMapping shared;
    if (int status = attachAsWriter(shared, 31))
        return status;
    HANDLE file = shared.file.get();
    std::thread grower([file] {
        for (LONGLONG size = kAreaBytes + 4;; size += 4) {
            LARGE_INTEGER end;
            end.QuadPart = size;
            SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
        }
    });
    grower.detach(); // ends with the process
    for (const ULONGLONG until = GetTickCount64() + 20000; GetTickCount64() < until;)
        if (!write_default_value())
            return failed(33, "write_default_value");
    return 3;
}

// The test's readers keep taking their own locks; on a busy machine a single
// wait of the longest lock time may meet one of them every time.
constexpr ULONGLONG kLockLoopPatience = 20000; // ms

// Takes the lock, trying again while only the readers' locks stand in its
// way, for at most patience milliseconds.
bool lockWithin(uint8_t kind, uint8_t record_no, ULONGLONG patience) {
    const ULONGLONG until = GetTickCount64() + patience;
    do {
        if (shm_lock_file(kind, record_no, 100))
            return true;
    } while (GetLastError() == ERROR_LOCK_VIOLATION && GetTickCount64() < until);
    return false;
}

int lockLoop(wchar_t** argv) {
    const uint8_t kind = static_cast<uint8_t>(_wtoi(argv[2]));
    tq::UniqueHandle ready = openEvent(argv[3]);
    tq::UniqueHandle hold = openEvent(argv[4]);
    tq::UniqueHandle held = openEvent(argv[5]);
    if (!ready || !hold || !held)
        return failed(40, "OpenEvent");
    WriterMapping shared;
    if (int status = attachAsWriter(shared, 41))
        return status;
    SetEvent(ready.get());
    for (uint32_t count = 0;; ++count) {
        if (!lockWithin(kind, 10, kLockLoopPatience))
            return failed(43, "lock");
        if (shm_write(10, &count, sizeof count) != sizeof count)
            return failed(44, "write");
        if (WaitForSingleObject(hold.get(), 0) == WAIT_OBJECT_0) {
            SetEvent(held.get());
            Sleep(kWait);
            return 4;
        }
        Sleep(20);
        if (!shm_unlock_file(kind, 10))
            return failed(45, "unlock");
        Sleep(2);
    }
}

// A thread that releases another's record lock through the same handle makes
// that operation's own unlock fail, as nothing else can for one record's range.
int stealUnlock(const std::wstring& operation) {
    const struct {
        const wchar_t* name;
        uint8_t stolen; // the record whose lock the second thread releases
        bool (*run)();
    } operations[] = {
        {L"read", 10,
         [] {
             uint32_t value = 0;
             return read_data_from_softlumoip_info_area(10, &value, sizeof value, 50) != 0;
         }},
        {L"write", 10,
         [] {
             uint32_t value = 0x1234;
             return write_data_to_softlumoip_info_area(10, &value, sizeof value, 50) != 0;
         }},
        {L"state", 64, [] { return set_lumo_state_softlumoip_info_area(3, 0, 50) != 0; }},
    };
    const auto* chosen = std::find_if(std::begin(operations), std::end(operations),
                                      [&](const auto& o) { return operation == o.name; });
    if (chosen == std::end(operations))
        return 2;
    if (!log_start())
        return failed(50, "log_start");
    WriterMapping shared;
    if (int status = attachAsWriter(shared, 51))
        return status;
    const HANDLE file = g_shm.shm_file.get();
    const shm_layout::RecordSpan span = shm_layout::record_span(chosen->stolen);
    std::thread thief([file, span] {
        for (;;) {
            OVERLAPPED at{};
            at.Offset = span.offset;
            UnlockFileEx(file, 0, span.payload_size + 8, 0, &at);
        }
    });
    thief.detach(); // ends with the process
    for (const ULONGLONG until = GetTickCount64() + 20000; GetTickCount64() < until;)
        if (!chosen->run())
            return failed(53, "operation");
    return 3;
}

int holdByte(wchar_t** argv) {
    const unsigned long long offset = std::wcstoull(argv[2], nullptr, 10);
    const bool exclusive = std::wstring(argv[3]) == L"exclusive";
    tq::UniqueHandle ready = openEvent(argv[4]);
    tq::UniqueHandle release = openEvent(argv[5]);
    if (!ready || !release)
        return failed(60, "OpenEvent");
    wchar_t profile[MAX_PATH];
    ExpandEnvironmentStringsW(L"%ALLUSERSPROFILE%", profile, MAX_PATH);
    const std::wstring path =
        std::wstring(profile) + expected::kDataFolderBelowProfile + expected::kBackingFileName;
    tq::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return failed(61, "CreateFile");
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(file.get(), flags, 0, 1, 0, &at))
        return failed(62, "LockFileEx");
    SetEvent(ready.get());
    if (WaitForSingleObject(release.get(), kWait) != WAIT_OBJECT_0)
        return failed(63, "wait");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"hold-lock" && argc == 6)
        return holdLock(argv);
    if (command == L"writer" && argc == 6)
        return writer(argv);
    if (command == L"read32" && argc == 3)
        return read32(argv);
    if (command == L"fatal-unlock")
        return fatalUnlock();
    if (command == L"lock-loop" && argc == 6)
        return lockLoop(argv);
    if (command == L"hold-byte" && argc == 6)
        return holdByte(argv);
    if (command == L"steal-unlock" && argc == 3)
        return stealUnlock(argv[2]);
    if (command == L"fatal-close") {
        if (argc == 3)
            recordEventsToFile(argv[2]);
        close_if_valid(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFC)));
        return 0; // not reached: the failed close ends the process
    }
    return 2;
}
