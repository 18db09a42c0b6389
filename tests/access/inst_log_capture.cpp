#include "inst_log_capture.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "util/win_handles.h"

namespace tqtest {

MessageBoxRecorder* MessageBoxRecorder::active_ = nullptr;

MessageBoxRecorder::MessageBoxRecorder() {
    active_ = this;
    previous_ = CInstLogger::setMessageBoxFunction(&MessageBoxRecorder::record);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    CInstLogger::setMessageBoxFunction(previous_);
    active_ = nullptr;
}

int WINAPI MessageBoxRecorder::record(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (active_)
        active_->shown_.push_back({text ? text : L"", caption ? caption : L"", type});
    return IDOK;
}

std::wstring readUtf8Text(const std::wstring& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        start = 3;
    if (bytes.size() == start)
        return std::wstring();
    const char* data = reinterpret_cast<const char*>(bytes.data() + start);
    const int size = static_cast<int>(bytes.size() - start);
    const int chars = MultiByteToWideChar(CP_UTF8, 0, data, size, nullptr, 0);
    std::wstring text(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, data, size, text.data(), chars);
    return text;
}

std::vector<std::wstring> ownModeLines(const std::wstring& path) {
    const std::wstring text = readUtf8Text(path);
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool parseOwnModeLine(const std::wstring& line, LoggedEntry& entry) {
    const size_t tagStart = line.find(L", [");
    if (tagStart == std::wstring::npos)
        return false;
    const size_t tagEnd = line.find(L"], ", tagStart);
    if (tagEnd == std::wstring::npos)
        return false;
    entry.stamp = line.substr(0, tagStart);
    entry.tag = line.substr(tagStart + 2, tagEnd + 1 - (tagStart + 2));
    const std::wstring rest = line.substr(tagEnd + 3);
    const size_t lineMark = rest.find(L", L:");
    if (lineMark == std::wstring::npos)
        return false;
    entry.file = rest.substr(0, lineMark);
    const size_t numberEnd = rest.find(L", ", lineMark + 4);
    if (numberEnd == std::wstring::npos)
        return false;
    entry.line =
        static_cast<unsigned>(std::stoul(rest.substr(lineMark + 4, numberEnd - lineMark - 4)));
    const size_t functionEnd = rest.find(L", ", numberEnd + 2);
    if (functionEnd == std::wstring::npos)
        return false;
    entry.function = rest.substr(numberEnd + 2, functionEnd - numberEnd - 2);
    entry.message = rest.substr(functionEnd + 2);
    return true;
}

InstLogCapture::InstLogCapture(const std::wstring& folder) : path_(folder + L"\\inst.log") {
    EXPECT_TRUE(CInstLogger::getInstance()->open(path_.c_str(), inst_log::kDebug));
}

InstLogCapture::~InstLogCapture() {
    CInstLogger::getInstance()->close();
    CInstLogger::getInstance()->setOutputThreshold(inst_log::kError);
}

std::vector<LoggedEntry> InstLogCapture::entries() const {
    std::vector<LoggedEntry> result;
    for (const std::wstring& line : ownModeLines(path_)) {
        LoggedEntry entry;
        EXPECT_TRUE(parseOwnModeLine(line, entry)) << narrow(line);
        if (entry.message.find(L"Start InstLogger()") != std::wstring::npos)
            continue;
        result.push_back(entry);
    }
    return result;
}

std::vector<std::wstring> InstLogCapture::messages() const {
    std::vector<std::wstring> result;
    for (const LoggedEntry& entry : entries())
        result.push_back(entry.message);
    return result;
}

std::vector<std::wstring> InstLogCapture::problems() const {
    std::vector<std::wstring> result;
    for (const LoggedEntry& entry : entries())
        if (entry.tag == L"[ERROR]" || entry.tag == L"[_WARN]")
            result.push_back(entry.message);
    return result;
}

std::string describe(const std::vector<std::wstring>& messages) {
    std::string text;
    for (const std::wstring& message : messages)
        text += "\n  " + narrow(message);
    return text;
}

std::wstring errorText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_ALLOCATE_BUFFER,
                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                   reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    tq::UniqueLocal owner(text);
    wchar_t prefix[32];
    swprintf(prefix, 32, L"[0x%lx] : ", static_cast<unsigned long>(code));
    std::wstring result = std::wstring(prefix) + (text ? text : L"");
    for (wchar_t& c : result)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return result;
}

} // namespace tqtest
