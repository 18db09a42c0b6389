// A file's DACL read and written as SDDL text, for tests that compare the
// rights a replacement leaves with those a file had.
#pragma once

#include <windows.h>

#include <string>

namespace tqtest {

// The DACL part of a descriptor in SDDL ("D:P(A;;FA;;;SY)..."), "?" when it
// cannot be converted.
std::wstring daclSddl(PSECURITY_DESCRIPTOR descriptor);
// A file's DACL as the system gives it back, "?" when it cannot be read.
std::wstring fileDaclSddl(const std::wstring& path);
// Writes sddl's DACL on the file, protected; false on failure.
bool setFileDacl(const std::wstring& path, const wchar_t* sddl);

} // namespace tqtest
