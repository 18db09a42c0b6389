#include "stop_notice.h"

#include <cwchar>

#include "layout/product_layout.h"
#include "shm/mapping_takeover.h"
#include "shm/stack_security.h"

namespace {

constexpr char kFunction[] = "stop_notice";
constexpr size_t kFileChars = 512;

// Little-endian, as the area; `ended` is written last.
struct NoticeData {
    uint32_t process_id;
    uint32_t ended; // 0 while the simulator runs
    uint32_t exit_status;
    uint32_t record_error;
    uint64_t start_time;
    wchar_t area_file[kFileChars];
};

constexpr DWORD kReadRights = FILE_MAP_READ | READ_CONTROL;

bool trustedOwner(HANDLE object) {
    bool trusted = false;
    std::string owner;
    return check_object_owner(kFunction, object, SE_KERNEL_OBJECT, trusted, owner) && trusted;
}

uint64_t ownStartTime() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

} // namespace

std::wstring stopNoticeName(const std::wstring& stopEvent) {
    return stopEvent + tq_layout::kSimulatorStopNoticeSuffix;
}

bool StopNotice::publish(const std::wstring& stopEvent, const SetDaclTbl* accounts,
                         const std::wstring& areaFile) {
    StackObjectSecurity security;
    if (!security.build(accounts, {FILE_MAP_ALL_ACCESS, kReadRights, 0}))
        return false;
    const std::wstring name = stopNoticeName(stopEvent);
    SetLastError(ERROR_SUCCESS);
    tq::UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(),
                                                PAGE_READWRITE, 0, sizeof(NoticeData),
                                                name.c_str()));
    // One that is there already is used only when it is a --stop's that
    // still holds the notice of an earlier run.
    if (!section || (GetLastError() == ERROR_ALREADY_EXISTS && !trustedOwner(section.get())))
        return false;
    tq::UniqueView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, sizeof(NoticeData)));
    if (!view)
        return false;
    auto* data = static_cast<NoticeData*>(view.get());
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&data->ended), 0);
    data->process_id = GetCurrentProcessId();
    data->exit_status = 0;
    data->record_error = 0;
    data->start_time = ownStartTime();
    wcsncpy_s(data->area_file, kFileChars, areaFile.c_str(), _TRUNCATE);
    section_ = std::move(section);
    view_ = std::move(view);
    return true;
}

void StopNotice::finish(const StopOutcome& outcome) {
    if (!view_)
        return;
    auto* data = static_cast<NoticeData*>(view_.get());
    data->exit_status = outcome.exitStatus;
    data->record_error = outcome.recordError;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&data->ended), 1);
}

bool StopNoticeReader::open(const std::wstring& stopEvent) {
    const std::wstring name = stopNoticeName(stopEvent);
    tq::UniqueHandle section(OpenFileMappingW(kReadRights, FALSE, name.c_str()));
    if (!section || !trustedOwner(section.get()))
        return false;
    view_.reset(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, sizeof(NoticeData)));
    section_ = std::move(section);
    return static_cast<bool>(view_);
}

uint32_t StopNoticeReader::processId() const {
    return static_cast<const NoticeData*>(view_.get())->process_id;
}

uint64_t StopNoticeReader::startTime() const {
    return static_cast<const NoticeData*>(view_.get())->start_time;
}

std::wstring StopNoticeReader::areaFile() const {
    const wchar_t* file = static_cast<const NoticeData*>(view_.get())->area_file;
    return std::wstring(file, wcsnlen(file, kFileChars));
}

bool StopNoticeReader::ended(StopOutcome& outcome) const {
    const auto* data = static_cast<const NoticeData*>(view_.get());
    // (A read-only view: an interlocked read would write.)
    if (*reinterpret_cast<const volatile uint32_t*>(&data->ended) == 0)
        return false;
    MemoryBarrier();
    outcome.exitStatus = data->exit_status;
    outcome.recordError = data->record_error;
    return true;
}
