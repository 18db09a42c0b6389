// The flat entry of the access-right grant, for the procedural status-area module.
#include <cwchar>
#include <new>
#include <vector>

#include "access/inst_logger.h"
#include "access/security_dacl.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"SecurityDACL";

// A fixed field read up to its NUL, never past its end.
std::wstring fieldText(const wchar_t (&field)[kSecurityNameChars]) {
    return std::wstring(field, wcsnlen(field, kSecurityNameChars));
}

HRESULT grantFromFlatForms(HANDLE object, const FileInfoForC& fileInfoForC,
                           const UserAccessInfoForC* userAccessInfoForC, PSID owner) {
    // From here on the utilities' entries go to the library's log.
    CInstLogger::getInstance()->forwardToLogManager();
    try {
        CSecurityDACL securityDacl;
        std::vector<UserAccessInfo> table;
        try {
            table.resize(kFlatAccountCount + 1); // the last entry, empty, ends the table
        } catch (const std::bad_alloc&) {
            INST_LOG(inst_log::kError, L"pUserAccessInfo is nullptr.");
            return E_FAIL;
        }
        FileInfo fileInfo;
        fileInfo.type = fileInfoForC.type;
        fileInfo.path = fieldText(fileInfoForC.path);
        fileInfo.hTopKey = nullptr; // the flat form carries no top key

        if (!userAccessInfoForC) {
            INST_LOG(inst_log::kError, L"userAccessInfoForC is nullptr.");
            INST_LOG(inst_log::kError, L"convert is error.");
            return E_FAIL;
        }
        for (size_t i = 0; i < kFlatAccountCount; ++i) {
            table[i].accountName = fieldText(userAccessInfoForC[i].accountName);
            table[i].accessMask = userAccessInfoForC[i].accessMask;
        }
        const bool granted = object != nullptr
                                 ? securityDacl.setSecurity(object, fileInfo, table.data(), owner)
                                 : securityDacl.setSecurity(fileInfo, table.data());
        return granted ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL; // no exception leaves a flat entry
    }
}

} // namespace

extern "C" HRESULT setSecurityForC(FileInfoForC fileInfoForC,
                                   const UserAccessInfoForC* userAccessInfoForC) {
    return grantFromFlatForms(nullptr, fileInfoForC, userAccessInfoForC, nullptr);
}

extern "C" HRESULT setSecurityForHandleC(HANDLE object, FileInfoForC fileInfoForC,
                                         const UserAccessInfoForC* userAccessInfoForC, PSID owner) {
    if (object == nullptr)
        object = INVALID_HANDLE_VALUE; // refused by the grant's argument check, never the path form
    return grantFromFlatForms(object, fileInfoForC, userAccessInfoForC, owner);
}
