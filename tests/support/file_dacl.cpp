/*
 * Converts between a file's DACL and SDDL text, so that rights can be compared and set as strings.
 * Reading goes from the file to a descriptor and on through daclSddl to text.
 */
#include "support/file_dacl.h"

#include <sddl.h>

#include <vector>

#include "util/win_handles.h"

namespace tqtest {

std::wstring daclSddl(PSECURITY_DESCRIPTOR descriptor) {
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"?";
    // Frees the system's LocalAlloc buffer after the return value has been copied from it.
    tq::UniqueLocal owner(text);
    return text;
}

std::wstring fileDaclSddl(const std::wstring& path) {
    DWORD needed = 0;
    // This call has no buffer and only fetches the size; needed stays 0 when the descriptor cannot
    // be read.
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    if (needed == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                         needed, &needed))
        return L"?";
    return daclSddl(descriptor.data());
}

bool setFileDacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    tq::UniqueLocal owner(descriptor);
    // The protected flag keeps the parent folder's inheritable entries out.
    return SetFileSecurityW(path.c_str(),
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            descriptor) != FALSE;
}

} // namespace tqtest
