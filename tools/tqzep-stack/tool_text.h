// Small text helpers of tqzep-stack's own messages and files.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace stack_text {

// The program's own ASCII texts (paths below a base, error names, SID
// strings) as wide text.
inline std::wstring widen(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

// "0x0000002a": a code as eight lower-case hexadecimal digits.
inline std::wstring lowerHex(unsigned long code) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lx", code);
    return text;
}

// An environment variable's value; empty when it is not set or too long.
inline std::wstring environment_value(const wchar_t* variable) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(variable, value, 32768);
    return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

} // namespace stack_text
