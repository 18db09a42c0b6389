// CComUty: paths, conversions between wide and multibyte text in the C
// runtime's current locale, and case changes.
#include "access/com_uty.h"

#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "access/inst_logger.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"ComUty";

} // namespace

std::wstring CComUty::joinPath(const std::wstring& szFolder, const std::wstring& szName) {
    if (szFolder.empty())
        return szName;
    return szFolder + (szFolder.back() == L'\\' ? L"" : L"\\") + szName;
}

std::wstring CComUty::multiByteToWideChar(const std::string& cszMulti) {
    if (cszMulti.empty()) {
        INST_LOG(inst_log::kError, L"cszMulti is empty.");
        return std::wstring();
    }
    std::vector<wchar_t> buffer(cszMulti.size() + 1, L'\0');
    size_t converted = 0;
    const errno_t error =
        mbstowcs_s(&converted, buffer.data(), buffer.size(), cszMulti.c_str(), _TRUNCATE);
    if (error != 0) {
        INST_LOG(inst_log::kError, L"mbstowcs_s() failed [%d]", error);
        return std::wstring();
    }
    return buffer.data();
}

std::string CComUty::wideCharToMultiByte(const std::wstring& cszWide) {
    if (cszWide.empty()) {
        INST_LOG(inst_log::kError, L"cszWide is empty.");
        return std::string();
    }
    // One byte per wide character: a text whose multibyte form is longer does
    // not fit and counts as cut (STRUNCATE). The size is measured first because
    // not every runtime reports the cut of a _TRUNCATE conversion.
    std::vector<char> buffer(cszWide.size() + 1, '\0');
    size_t needed = 0;
    errno_t error = wcstombs_s(&needed, nullptr, 0, cszWide.c_str(), 0);
    if (error == 0 && needed > buffer.size())
        error = STRUNCATE;
    if (error == 0) {
        size_t converted = 0;
        error = wcstombs_s(&converted, buffer.data(), buffer.size(), cszWide.c_str(), _TRUNCATE);
    }
    if (error != 0) {
        INST_LOG(inst_log::kError, L"wcstombs_s() failed [%d], (method, wideCharToMultiByte)",
                 error);
        return std::string();
    }
    return buffer.data();
}

bool CComUty::convertCase(bool bToUpper, std::wstring& szTarget) {
    if (szTarget.empty()) {
        INST_LOG(inst_log::kError, L"szTarget is empty");
        return false;
    }
    for (wchar_t& c : szTarget)
        c = bToUpper ? towupper(c) : towlower(c);
    return true;
}
