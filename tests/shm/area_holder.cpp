// Holds a named mapping object made by another process than the test's:
//   hold <name> <descriptor> <ready-event> <release-event> [<size>]
//       creates the page-file-backed mapping <name> of <size> bytes (1672 by
//       default) with the security descriptor <descriptor> (SDDL; "O:self" at
//       its start stands for this process's own user), fills it with bytes
//       0xA5, signals ready and holds it until released.
//   map <name> <descriptor> <ready-event> <release-event> <backing> [<size>]
//       creates the mapping <name> of <size> bytes (1672 by default) with
//       <descriptor> as above over <backing>: "pagefile" (a page-file
//       section), "new:<path>" (a file it creates there) or "file:<path>" (an
//       existing file, the sandbox's backing file for one, left as it is).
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
//       creates the kernel object <name> of <kind> ("event", unset, or
//       "mutex") with <descriptor> as above, signals ready and holds it
//       until released.
//   record <descriptor> <ready-event> <release-event> <backing-file>
//       creates the stack's process record "Global\lumo_stack_process" with
//       <descriptor> as above, naming this very process (alive, with its own
//       start time) as the stack of <backing-file>: the most convincing
//       record another account could make. Signals ready and holds it until
//       released.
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
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                              &sd, nullptr))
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
    tq::UniqueHandle mapping(CreateFileMappingW(file ? file.get() : INVALID_HANDLE_VALUE, &sa,
                                                PAGE_READWRITE, 0, size, argv[2]));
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

int object(wchar_t** argv) {
    const std::wstring kind = argv[2];
    tq::UniqueLocal sd;
    SECURITY_ATTRIBUTES sa{};
    if (!securityOf(argv[4], sd, sa))
        return failed(52, "ConvertStringSecurityDescriptorToSecurityDescriptor");
    tq::UniqueHandle made;
    if (kind == L"event")
        made.reset(CreateEventW(&sa, TRUE, FALSE, argv[3]));
    else if (kind == L"mutex")
        made.reset(CreateMutexW(&sa, FALSE, argv[3]));
    else
        return 2;
    if (!made || GetLastError() == ERROR_ALREADY_EXISTS)
        return failed(53, "CreateEvent or CreateMutex");
    return holdUntilReleased(argv[5], argv[6]);
}

void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}
void put64(uint8_t* at, uint64_t value) {
    std::memcpy(at, &value, sizeof value);
}

int record(wchar_t** argv) {
    tq::UniqueLocal sd;
    SECURITY_ATTRIBUTES sa{};
    if (!securityOf(argv[2], sd, sa))
        return failed(60, "ConvertStringSecurityDescriptorToSecurityDescriptor");
    tq::UniqueFile file(CreateFileW(argv[5], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return failed(61, "GetFileInformationByHandle");
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return failed(62, "GetProcessTimes");
    tq::UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 24,
                                                L"Global\\lumo_stack_process"));
    if (!section || GetLastError() == ERROR_ALREADY_EXISTS)
        return failed(63, "CreateFileMapping");
    tq::UniqueView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, 24));
    if (!view)
        return failed(64, "MapViewOfFile");
    // process ID, volume serial number, file index, creation time
    uint8_t* bytes = static_cast<uint8_t*>(view.get());
    put32(bytes, GetCurrentProcessId());
    put32(bytes + 4, info.dwVolumeSerialNumber);
    put64(bytes + 8, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    put64(bytes + 16, (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
    return holdUntilReleased(argv[3], argv[4]);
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
    if (command == L"record" && argc == 6)
        return record(argv);
    if (command == L"write" && argc == 6)
        return write(argv);
    return 2;
}
