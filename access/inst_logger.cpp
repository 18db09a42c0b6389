#include "access/inst_logger.h"

#include <share.h>

#include <cstdarg>
#include <cwchar>
#include <vector>

#include "access/inst_log_line.h"
#include "log/log_mgr_wrapper.h"
#include "util/win_handles.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"InstLogger";

constexpr wchar_t kStartBanner[] =
    L"========== Start InstLogger() ==================================================";
constexpr wchar_t kEndBanner[] = L"----------- End InstLogger()   -------------";
constexpr wchar_t kFormatFailed[] = L" : LOG ERROR:_vstprintf_s return exception.";
constexpr wchar_t kUtf8Suffix[] = L",ccs=UTF-8";
constexpr DWORD kEnglishUs = 1033;

// The box by name at the time of the call: USER32 is loaded on its first use
// (util/delay_load.h), not with the library.
int WINAPI systemMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return MessageBoxW(owner, text, caption, type);
}

std::atomic<CInstLogger::MessageBoxFunction> gMessageBox{&systemMessageBox};

using tq::LastErrorKeeper;

void showMessageBox(const std::wstring& text, const wchar_t* caption) {
    gMessageBox.load()(nullptr, text.c_str(), caption, MB_OK);
}

// wprintf rules (the C runtime's own, where %s takes a wide string); a format
// the runtime rejects gives the fixed replacement text.
std::wstring formatMessage(const wchar_t* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0)
        return kFormatFailed;
    std::vector<wchar_t> buffer(2 * static_cast<size_t>(length) + 2, L'\0');
    if (_vsnwprintf(buffer.data(), buffer.size() - 1, format, args) < 0)
        return kFormatFailed;
    std::wstring message(buffer.data());
    if (message.size() > inst_log::kMessageLimit)
        message.resize(inst_log::kMessageLimit);
    return message;
}

} // namespace

CInstLogger::~CInstLogger() {
    writeLog(inst_log::kInfo, kInstLogSource, __LINE__, L"", L"%ls", kEndBanner);
    closeFilePointer(&stream_);
}

CInstLogger* CInstLogger::getInstance() {
    static CInstLogger* const instance = new CInstLogger();
    return instance;
}

bool CInstLogger::open(const wchar_t* szFileName, uint32_t uOutputLevel) {
    outputThreshold_ = uOutputLevel;
    return open(szFileName);
}

bool CInstLogger::open(const wchar_t* szFileName) {
    if (openFilePointer(szFileName, &stream_, L"a+")) {
        writeLog(inst_log::kInfo, kInstLogSource, __LINE__, L"", L"%ls", kStartBanner);
        return true;
    }
    const DWORD error = GetLastError();
    std::wstring text = L"Log File Name Error[" + getErrorMessage(error) + L"]";
    if (text.size() > inst_log::kMessageBoxTextLimit)
        text.resize(inst_log::kMessageBoxTextLimit);
    showMessageBox(text, L"Fail");
    return false;
}

bool CInstLogger::close() {
    return closeFilePointer(&stream_);
}

bool CInstLogger::forwardToLogManager() {
    forward_.store(true);
    return true;
}

void CInstLogger::writeLog(uint32_t uLevel, const wchar_t* szFile, uint32_t uLine,
                           const wchar_t* szFunction, const wchar_t* szFormat, ...) {
    if (!szFile || !szFunction || !szFormat)
        return;
    LastErrorKeeper keep;
    try {
        va_list args;
        va_start(args, szFormat);
        std::wstring message;
        try {
            message = formatMessage(szFormat, args);
        } catch (...) {
            message = kFormatFailed;
        }
        va_end(args);
        writeEntry(uLevel, szFile, uLine, szFunction,
                   inst_log::entryText(szFile, uLine, szFunction, message));
    } catch (...) { // NOLINT(bugprone-empty-catch): no exception may leave a log call
        // Out of memory while building the entry: the entry is lost.
    }
}

void CInstLogger::writeEntry(uint32_t uLevel, const wchar_t* szFile, uint32_t uLine,
                             const wchar_t* szFunction, std::wstring text) {
    LastErrorKeeper keep;
    if (!szFile)
        szFile = L"";
    if (!szFunction)
        szFunction = L"";
    const inst_log::LevelInfo& level = inst_log::levelInfo(uLevel);

    if (forward_.load()) {
        inst_log::lineBreaksToBlanks(text);
        // The text is data: one-string format, so percent signs in it stay as they are.
        processLogMgrWrapper()->report(szFile, szFunction, static_cast<int>(uLine), level.code,
                                       level.reportLevel, L"%ls", text.c_str());
        return;
    }

    TIME_ZONE_INFORMATION zone{};
    SYSTEMTIME local{};
    const bool haveZone = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    if (haveZone)
        GetLocalTime(&local);
    const std::wstring line =
        inst_log::ownModeLine(haveZone ? &local : nullptr, zone.Bias, level.tag, text);

    if (uLevel >= outputThreshold_) {
        if (stream_) {
            // The UTF-8 text stream turns UTF-16 units into UTF-8 and LF into CR LF.
            fwrite(line.data(), sizeof(wchar_t), line.size(), stream_);
        } else {
            showMessageBox(text, L"LOG");
        }
    }
    if (stream_)
        fflush(stream_);
}

bool CInstLogger::openFilePointer(const wchar_t* szFileName, FILE** ppFp, const wchar_t* szMode) {
    if (!szFileName || !*szFileName || !ppFp)
        return false;
    if (*ppFp) {
        if (fclose(*ppFp) != 0)
            return false;
        *ppFp = nullptr;
    }
    if (!szMode || !*szMode)
        return false;
    const std::wstring mode = std::wstring(szMode) + kUtf8Suffix;
    // Others may read the file while it is open, not write it. _wfsopen states
    // that sharing explicitly; Wine's _wfopen_s lets other writers in.
    FILE* stream = _wfsopen(szFileName, mode.c_str(), _SH_DENYWR);
    if (!stream) {
        const DWORD error = GetLastError();
        INST_LOG(inst_log::kError, L"_tfopen_s(%ls) failed! [%ls]", szFileName,
                 getErrorMessage(error).c_str());
        return false;
    }
    *ppFp = stream;
    return true;
}

bool CInstLogger::closeFilePointer(FILE** ppFp) {
    if (!ppFp)
        return false;
    if (!*ppFp)
        return true;
    if (fclose(*ppFp) != 0)
        return false;
    *ppFp = nullptr;
    return true;
}

std::wstring CInstLogger::getErrorMessage(uint32_t uCode) {
    LastErrorKeeper keep;
    wchar_t* systemText = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, uCode, kEnglishUs, reinterpret_cast<wchar_t*>(&systemText), 0, nullptr);
    tq::UniqueLocal owner(systemText);
    wchar_t buffer[inst_log::kErrorTextLimit + 1];
    _snwprintf(buffer, inst_log::kErrorTextLimit, L"[0x%x] : %ls", uCode,
               length && systemText ? systemText : L"");
    buffer[inst_log::kErrorTextLimit] = L'\0';
    std::wstring text(buffer);
    inst_log::lineBreaksToBlanks(text);
    return text;
}

CInstLogger::MessageBoxFunction CInstLogger::setMessageBoxFunction(MessageBoxFunction function) {
    return gMessageBox.exchange(function ? function : &systemMessageBox);
}
