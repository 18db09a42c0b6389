/*
 * Converts text between the process's ANSI code page, UTF-16 and UTF-8, calling each Windows
 * conversion twice: first for the length, then for the characters. UTF-8 is reached by way of
 * UTF-16, because these calls have no direct route between two narrow encodings. A conversion that
 * fails gives an empty string.
 */
#include "code_page.h"

#include <windows.h>

namespace tqzepctl {

std::wstring wide_from_code_page(const std::string& text) {
    // Windows rejects a source length of 0, so empty text returns before the call.
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

namespace {

std::string narrow_in(UINT code_page, const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

} // namespace

std::string utf8_from_code_page(const std::string& text) {
    return narrow_in(CP_UTF8, wide_from_code_page(text));
}

std::string code_page_from_wide(const std::wstring& text) {
    return narrow_in(CP_ACP, text);
}

} // namespace tqzepctl
