// Text in the program's code page, as the command line and the library give
// it, converted for the interfaces that want another encoding.
#pragma once

#include <string>

namespace tqzepctl {

// For the wide file interfaces (a file name from the command line).
std::wstring wide_from_code_page(const std::string& text);

// For JSON, which is UTF-8.
std::string utf8_from_code_page(const std::string& text);

// For the tool's text output (a path the system gives): a character the code
// page lacks becomes its default character ('?'), and the rest is kept.
std::string code_page_from_wide(const std::wstring& text);

} // namespace tqzepctl
