// Small text helpers of tqzep-stack's own messages and files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace stack_text {

// The program's own ASCII texts (paths below a base, error names, SID
// strings) as wide text.
inline std::wstring widen(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

// An environment variable's value; empty when it is not set or too long.
inline std::wstring environment_value(const wchar_t* variable) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(variable, value, 32768);
    return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

} // namespace stack_text
