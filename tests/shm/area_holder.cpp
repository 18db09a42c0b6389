// Holds a named mapping object made by another process than the test's:
//   hold <name> <descriptor> <ready-event> <release-event> [<size>]
//       creates the page-file-backed mapping <name> of <size> bytes (1672 by
//       default) with the security descriptor <descriptor> (SDDL; "O:self" at
//       its start stands for this process's own user), fills it with bytes
//       0xA5, signals ready and holds it until released.
//   map <name> <descriptor> <ready-event> <release-event> <backing> [<size>]
//       creates the mapping <name> of <size> bytes (1672 by default) with
//       <descriptor> as above ("none": no security attributes, so no owner) over
//       <backing>: "pagefile" (a page-file section), "new:<path>" (a file it
//       creates there) or "file:<path>" (an existing file, the sandbox's
//       backing file for one, left as it is).
//       A section of its own holds a fake area: every record framed, record 0
//       = 1, record 64 = 0x1234, record 65 = 0x5678, record 4 = 0x4321. It
//       signals ready and holds the mapping until released.
//   write <path> <ready-event> <release-event> <handle|view>
//       opens the existing file <path> for writing (shared for reading and
//       writing) and holds that handle, or a writable view of it alone (its
//       mapping and handle closed), until released; then writes 4242 into
//       record 100's payload through it, as a planter would once the stack
//       is up. Status 30 and up when a step failed.
//   object <kind> <name> <descriptor> <ready-event> <release-event>
//       creates the kernel object <name> of <kind> ("event", unset; "mutex",
//       not owned; "semaphore", count 1 of 2; "timer", a manual-reset
//       waitable timer, unset; "section", a page-file section of 4096 bytes
//       filled with 0xA5) with <descriptor> as above, signals ready and holds
//       it until released. Status 54 when the object was touched meanwhile
//       (set, owned, its count or its bytes changed).
//   take <kind> <name> <descriptor> <ready-event> <release-event>
//       the same, every millisecond: makes the object whenever the name is
//       free, holds it for 20 ms and lets go, as a planter waits for a
//       restart of the stack. Signals ready once it has held the name once,
//       or after 50 tries. Status 54 as above.
//   record <ready-event> <release-event> <backing-file> <record-file>
//       writes the stack's process record <record-file>, naming this very
//       process (alive, with its own start time) as the stack of
//       <backing-file>: the most convincing record another account could
//       make. Signals ready and lives until released.
//   flip <ready-event> <release-event> <backing-file> <record-file> <process-id>
//       makes the record file <record-file> and, until released, writes into
//       it again and again, through a view and under the record's sequence
//       as a stack does, one of two whole records of <backing-file>: one
//       naming this process and one naming process <process-id>, each with
//       its own start time. A reader that mixed two records would find a
//       process that did not start then.
//   exit <status>
//       ends at once with <status> (259, STILL_ACTIVE, for one).
//   probe <kind>:<handle>[:<path>] ...
//       started with handle inheritance: tries each handle value it is told,
//       as a child would that got the stack's handles. <kind> "file" (a disk
//       file, the file at <path>), "mapping" (a view can be mapped) or
//       "event" (a waitable object). Exit status: bit i set when the i-th
//       value is such a handle here.
// Exit status 0 when everything it was asked to do worked.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "support/area_file.h"
#include "util/win_handles.h"

namespace {

constexpr DWORD kWait = 30000;
constexpr DWORD kAreaSize = 1672;
constexpr unsigned char kFill = 0xA5;

int failed(int status, const char* step) {
    std::fprintf(stderr, "area_holder: %s failed, last error %lu\n", step, GetLastError());
    return status;
}

// "O:self" becomes "O:<this process's user SID>".
std::wstring withOwnUser(std::wstring descriptor) {
    const std::wstring self = L"O:self";
    if (descriptor.compare(0, self.size(), self) != 0)
        return descriptor;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return descriptor;
    tq::UniqueHandle tokenOwner(token);
    alignas(TOKEN_USER) BYTE info[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    LPWSTR sid = nullptr;
    if (!GetTokenInformation(token, TokenUser, info, sizeof info, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info)->User.Sid, &sid))
        return descriptor;
    tq::UniqueLocal sidText(sid);
    return L"O:" + std::wstring(sid) + descriptor.substr(self.size());
}

int hold(int argc, wchar_t** argv) {
    const DWORD size = argc > 6 ? static_cast<DWORD>(_wtoi(argv[6])) : kAreaSize;
    std::wstring descriptor = withOwnUser(argv[3]);
    tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]));
    tq::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[5]));
    if (!ready || !release)
        return failed(10, "OpenEvent");
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                              &sd, nullptr))
        return failed(11, "ConvertStringSecurityDescriptorToSecurityDescriptor");
    tq::UniqueLocal sdOwner(sd);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    // Another size than the area's is backed by a file of that size: a
    // page-file section is as large as its pages.
    tq::UniqueFile backing;
    if (size != kAreaSize) {
        wchar_t folder[MAX_PATH], path[MAX_PATH];
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"tqh", 0, path))
            return failed(15, "GetTempFileName");
        backing.reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!backing)
            return failed(16, "CreateFile");
    }
    tq::UniqueHandle mapping(CreateFileMappingW(backing ? backing.get() : INVALID_HANDLE_VALUE, &sa,
                                                PAGE_READWRITE, 0, size, argv[2]));
    if (!mapping || GetLastError() == ERROR_ALREADY_EXISTS)
        return failed(12, "CreateFileMapping");
    tq::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, size));
    if (!view)
        return failed(13, "MapViewOfFile");
    std::memset(view.get(), kFill, size);
    SetEvent(ready.get());
    if (WaitForSingleObject(release.get(), kWait) != WAIT_OBJECT_0)
        return failed(14, "wait");
    return 0;
}

// The values a squatter would like a reader to show.
std::vector<uint8_t> fakeArea() {
    std::vector<uint8_t> area = tqtest::defaultArea();
    tqtest::setPayload32(area, 64, 0x1234);
    tqtest::setPayload32(area, 65, 0x5678);
    tqtest::setPayload32(area, 4, 0x4321);
    return area;
}

int map(int argc, wchar_t** argv) {
    const std::wstring backing = argv[6];
    const DWORD size = argc > 7 ? static_cast<DWORD>(_wtoi(argv[7])) : kAreaSize;
    std::wstring descriptor = withOwnUser(argv[3]);
    tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]));
    tq::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[5]));
    if (!ready || !release)
        return failed(20, "OpenEvent");
    // "none": no security attributes at all, which leaves the object without an owner.
    const bool unowned = descriptor == L"none";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!unowned && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                        descriptor.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return failed(21, "ConvertStringSecurityDescriptorToSecurityDescriptor");
    tq::UniqueLocal sdOwner(sd);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const std::vector<uint8_t> fake = fakeArea();
    tq::UniqueFile file;
    bool fill = true;
    if (backing.compare(0, 4, L"new:") == 0 || backing.compare(0, 5, L"file:") == 0) {
        fill = backing[0] == L'n';
        const std::wstring path = backing.substr(fill ? 4 : 5);
        file.reset(CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            fill ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return failed(22, "CreateFile");
    } else if (backing != L"pagefile") {
        return 2;
    }
    tq::UniqueHandle mapping(CreateFileMappingW(file ? file.get() : INVALID_HANDLE_VALUE,
                                                unowned ? nullptr : &sa, PAGE_READWRITE, 0, size,
                                                argv[2]));
    if (!mapping || GetLastError() == ERROR_ALREADY_EXISTS)
        return failed(23, "CreateFileMapping");
    tq::UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, size));
    if (!view)
        return failed(24, "MapViewOfFile");
    if (fill)
        std::memcpy(view.get(), fake.data(), size < fake.size() ? size : fake.size());
    SetEvent(ready.get());
    if (WaitForSingleObject(release.get(), kWait) != WAIT_OBJECT_0)
        return failed(25, "wait");
    return 0;
}

int write(wchar_t** argv) {
    const std::wstring how = argv[5];
    tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]));
    tq::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[4]));
    if (!ready || !release)
        return failed(30, "OpenEvent");
    tq::UniqueFile file(CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return failed(31, "CreateFile");
    tq::UniqueView view;
    if (how == L"view") {
        tq::UniqueHandle mapping(
            CreateFileMappingW(file.get(), nullptr, PAGE_READWRITE, 0, kAreaSize, nullptr));
        if (!mapping)
            return failed(32, "CreateFileMapping");
        view.reset(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kAreaSize));
        if (!view)
            return failed(33, "MapViewOfFile");
        file.reset(); // the view alone keeps the file open for writing
    } else if (how != L"handle") {
        return 2;
    }
    SetEvent(ready.get());
    if (WaitForSingleObject(release.get(), kWait) != WAIT_OBJECT_0)
        return failed(34, "wait");
    const uint32_t planted = 4242;
    const size_t at = tqtest::recordOffset(100) + 4; // after its header
    if (view) {
        std::memcpy(static_cast<uint8_t*>(view.get()) + at, &planted, sizeof planted);
        return 0;
    }
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    DWORD written = 0;
    return WriteFile(file.get(), &planted, sizeof planted, &written, &where) ? 0
                                                                             : failed(35, "write");
}

// The descriptor of argv[index] as security attributes; false on a wrong one.
bool securityOf(const wchar_t* text, tq::UniqueLocal& sd, SECURITY_ATTRIBUTES& sa) {
    const std::wstring descriptor = withOwnUser(text);
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                              &made, nullptr))
        return false;
    sd.reset(made);
    sa = {sizeof sa, made, FALSE};
    return true;
}

int holdUntilReleased(const wchar_t* readyName, const wchar_t* releaseName) {
    tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName));
    tq::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, releaseName));
    if (!ready || !release)
        return failed(50, "OpenEvent");
    SetEvent(ready.get());
    if (WaitForSingleObject(release.get(), kWait) != WAIT_OBJECT_0)
        return failed(51, "wait");
    return 0;
}

// A planted object of kind, made under name, and whether it is as made.
struct Planted {
    std::wstring kind;
    tq::UniqueHandle handle;
    tq::UniqueView view; // a section's bytes

    bool make(const wchar_t* name, SECURITY_ATTRIBUTES* sa) {
        SetLastError(ERROR_SUCCESS);
        if (kind == L"event")
            handle.reset(CreateEventW(sa, TRUE, FALSE, name));
        else if (kind == L"mutex")
            handle.reset(CreateMutexW(sa, FALSE, name));
        else if (kind == L"semaphore")
            handle.reset(CreateSemaphoreW(sa, 1, 2, name));
        else if (kind == L"timer")
            handle.reset(CreateWaitableTimerW(sa, TRUE, name));
        else if (kind == L"section")
            handle.reset(
                CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, 4096, name));
        if (!handle || GetLastError() == ERROR_ALREADY_EXISTS) {
            handle.reset();
            return false;
        }
        if (kind == L"section") {
            view.reset(MapViewOfFile(handle.get(), FILE_MAP_WRITE, 0, 0, 4096));
            if (!view)
                return false;
            std::memset(view.get(), kFill, 4096);
        }
        return true;
    }
    // Unset, not owned, its count and bytes as made.
    bool untouched() {
        if (kind == L"event" || kind == L"timer")
            return WaitForSingleObject(handle.get(), 0) == WAIT_TIMEOUT;
        if (kind == L"mutex") {
            if (WaitForSingleObject(handle.get(), 0) != WAIT_OBJECT_0) // abandoned or owned
                return false;
            return ReleaseMutex(handle.get()) != FALSE;
        }
        if (kind == L"semaphore") {
            LONG before = -1;
            if (WaitForSingleObject(handle.get(), 0) != WAIT_OBJECT_0 ||
                !ReleaseSemaphore(handle.get(), 1, &before))
                return false;
            return before == 0; // it held one, as made
        }
        const auto* bytes = static_cast<const unsigned char*>(view.get());
        for (size_t i = 0; i < 4096; ++i)
            if (bytes[i] != kFill)
                return false;
        return true;
    }
};

bool knownKind(const std::wstring& kind) {
    for (const wchar_t* known : {L"event", L"mutex", L"semaphore", L"timer", L"section"})
        if (kind == known)
            return true;
    return false;
}

int object(wchar_t** argv) {
    Planted planted{argv[2], {}, {}};
    if (!knownKind(planted.kind))
        return 2;
    tq::UniqueLocal sd;
    SECURITY_ATTRIBUTES sa{};
    if (!securityOf(argv[4], sd, sa))
        return failed(52, "ConvertStringSecurityDescriptorToSecurityDescriptor");
    if (!planted.make(argv[3], &sa))
        return failed(53, "making the object");
    const int held = holdUntilReleased(argv[5], argv[6]);
    if (held != 0)
        return held;
    return planted.untouched() ? 0 : failed(54, "the object was touched");
}

int take(wchar_t** argv) {
    Planted planted{argv[2], {}, {}};
    if (!knownKind(planted.kind))
        return 2;
    tq::UniqueLocal sd;
    SECURITY_ATTRIBUTES sa{};
    if (!securityOf(argv[4], sd, sa))
        return failed(52, "ConvertStringSecurityDescriptorToSecurityDescriptor");
    tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[5]));
    tq::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[6]));
    if (!ready || !release)
        return failed(50, "OpenEvent");
    constexpr DWORD kHoldMs = 20;
    constexpr int kTriesBeforeReady = 50;
    bool touched = false;
    for (int tries = 0;; ++tries) {
        if (planted.make(argv[3], &sa)) {
            SetEvent(ready.get());
            const bool released = WaitForSingleObject(release.get(), kHoldMs) == WAIT_OBJECT_0;
            touched = touched || !planted.untouched();
            planted.view.reset();
            planted.handle.reset();
            if (released)
                break;
            continue;
        }
        if (tries == kTriesBeforeReady)
            SetEvent(ready.get());
        if (WaitForSingleObject(release.get(), 1) == WAIT_OBJECT_0)
            break;
    }
    return touched ? failed(54, "the object was touched") : 0;
}

void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}
void put64(uint8_t* at, uint64_t value) {
    std::memcpy(at, &value, sizeof value);
}

int record(wchar_t** argv) {
    tq::UniqueFile file(CreateFileW(argv[4], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return failed(61, "GetFileInformationByHandle");
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return failed(62, "GetProcessTimes");
    // sequence, process ID, volume serial number, reserved, file index, creation time
    uint8_t bytes[32] = {};
    put32(bytes, 2);
    put32(bytes + 4, GetCurrentProcessId());
    put32(bytes + 8, info.dwVolumeSerialNumber);
    put64(bytes + 16, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    put64(bytes + 24, (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
    tq::UniqueFile record(CreateFileW(argv[5], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!record || !WriteFile(record.get(), bytes, sizeof bytes, &written, nullptr))
        return failed(63, "writing the record");
    record.reset(); // as a stack that ended would leave it
    return holdUntilReleased(argv[2], argv[3]);
}

bool startTime(HANDLE process, uint64_t& start) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return false;
    start = (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    return true;
}

int flip(wchar_t** argv) {
    tq::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
    tq::UniqueHandle release(OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
    if (!ready || !release)
        return failed(70, "OpenEvent");
    tq::UniqueFile backing(CreateFileW(argv[4], FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!backing || !GetFileInformationByHandle(backing.get(), &info))
        return failed(71, "GetFileInformationByHandle");
    const DWORD other = static_cast<DWORD>(wcstoul(argv[6], nullptr, 10));
    tq::UniqueHandle otherProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, other));
    uint64_t ownStart = 0, otherStart = 0;
    if (!otherProcess || !startTime(GetCurrentProcess(), ownStart) ||
        !startTime(otherProcess.get(), otherStart))
        return failed(72, "GetProcessTimes");
    tq::UniqueFile record(CreateFileW(argv[5], GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    tq::UniqueHandle mapping(
        record ? CreateFileMappingW(record.get(), nullptr, PAGE_READWRITE, 0, 32, nullptr)
               : nullptr);
    tq::UniqueView view(mapping ? MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 32) : nullptr);
    if (!view)
        return failed(73, "MapViewOfFile");
    // sequence, process ID, volume serial number, reserved, file index, creation time
    auto* bytes = static_cast<uint8_t*>(view.get());
    auto* sequence = reinterpret_cast<volatile LONG*>(bytes);
    const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    for (unsigned n = 0;; ++n) {
        InterlockedIncrement(sequence);
        const bool own = n % 2 == 0;
        put32(bytes + 4, own ? GetCurrentProcessId() : other);
        put32(bytes + 8, info.dwVolumeSerialNumber);
        put64(bytes + 16, index);
        put64(bytes + 24, own ? ownStart : otherStart);
        InterlockedIncrement(sequence);
        if (n == 0)
            SetEvent(ready.get());
        if (WaitForSingleObject(release.get(), 0) == WAIT_OBJECT_0)
            return 0;
    }
}

// Whether value names, in this process, a handle of kind (and for a file,
// the file at path).
bool probeOne(const std::wstring& told) {
    const size_t colon = told.find(L':');
    if (colon == std::wstring::npos)
        return false;
    const std::wstring kind = told.substr(0, colon);
    const size_t next = told.find(L':', colon + 1);
    const std::wstring value =
        told.substr(colon + 1, next == std::wstring::npos ? next : next - colon - 1);
    const std::wstring path = next == std::wstring::npos ? L"" : told.substr(next + 1);
    HANDLE handle =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wcstoull(value.c_str(), nullptr, 0)));
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags))
        return false;
    if (kind == L"file") {
        BY_HANDLE_FILE_INFORMATION held{}, named{};
        tq::UniqueFile byPath(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
        return byPath && GetFileInformationByHandle(handle, &held) &&
               GetFileInformationByHandle(byPath.get(), &named) &&
               held.nFileIndexLow == named.nFileIndexLow &&
               held.nFileIndexHigh == named.nFileIndexHigh &&
               held.dwVolumeSerialNumber == named.dwVolumeSerialNumber;
    }
    if (kind == L"mapping")
        return static_cast<bool>(tq::UniqueView(MapViewOfFile(handle, FILE_MAP_READ, 0, 0, 1)));
    if (kind == L"event")
        return WaitForSingleObject(handle, 0) != WAIT_FAILED;
    return false;
}

int probe(int argc, wchar_t** argv) {
    int held = 0;
    for (int i = 2; i < argc; ++i)
        if (probeOne(argv[i]))
            held |= 1 << (i - 2);
    return held;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"hold" && (argc == 6 || argc == 7))
        return hold(argc, argv);
    if (command == L"map" && (argc == 7 || argc == 8))
        return map(argc, argv);
    if (command == L"object" && argc == 7)
        return object(argv);
    if (command == L"take" && argc == 7)
        return take(argv);
    if (command == L"record" && argc == 6)
        return record(argv);
    if (command == L"flip" && argc == 7)
        return flip(argv);
    if (command == L"exit" && argc == 3)
        return static_cast<int>(wcstoul(argv[2], nullptr, 0));
    if (command == L"probe" && argc > 2 && argc < 12)
        return probe(argc, argv);
    if (command == L"write" && argc == 6)
        return write(argv);
    return 2;
}
