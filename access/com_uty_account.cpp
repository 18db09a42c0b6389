// CComUty: local users and groups, account SIDs and the computer's names.
#include "access/com_uty.h"

#include <lm.h>

#include "access/inst_logger.h"
#include "util/account_lookup.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"ComUty";

constexpr DWORD kFirstSidSize = 128;      // bytes tried first by the short form
constexpr DWORD kFirstDomainChars = 16;   // domain buffer; the name is discarded
constexpr DWORD kNetBiosNameChars = 257;  // 256 offered to the system
constexpr DWORD kDnsNameChars = MAX_PATH; // all offered to the system
constexpr DWORD kInformationLevel = 1;

// Releases what NetUserGetInfo / NetLocalGroupGetInfo returned.
class NetBuffer {
  public:
    NetBuffer() = default;
    ~NetBuffer() {
        if (buffer_)
            NetApiBufferFree(buffer_);
    }
    NetBuffer(const NetBuffer&) = delete;
    NetBuffer& operator=(const NetBuffer&) = delete;
    LPBYTE* put() { return &buffer_; }

  private:
    LPBYTE buffer_ = nullptr;
};

// One table row per kind of account, so both checks read the same.
struct ExistenceCheck {
    NET_API_STATUS (*query)(const std::wstring& name, LPBYTE* buffer);
    NET_API_STATUS notFound;
    const wchar_t* notExist; // WARN
    const wchar_t* failed;   // ERROR, with the status
    const wchar_t* exists;   // INFO
};

bool checkExistence(const ExistenceCheck& check, const std::wstring& name) {
    NET_API_STATUS status;
    {
        NetBuffer buffer;
        status = check.query(name, buffer.put());
    }
    if (status == check.notFound) {
        INST_LOG(inst_log::kWarn, check.notExist, name.c_str());
        return false;
    }
    if (status != NERR_Success) {
        INST_LOG(inst_log::kError, check.failed, static_cast<int>(status));
        return false;
    }
    INST_LOG(inst_log::kInfo, check.exists, name.c_str());
    return true;
}

const ExistenceCheck kUserCheck = {
    [](const std::wstring& name, LPBYTE* buffer) {
        return NetUserGetInfo(nullptr, name.c_str(), kInformationLevel, buffer);
    },
    NERR_UserNotFound,
    L"User [%ls] is not exist.",
    L"NetUserGetInfo() Failed, Errro code[%d]",
    L"User [%ls] is already exist.",
};

const ExistenceCheck kGroupCheck = {
    [](const std::wstring& name, LPBYTE* buffer) {
        return NetLocalGroupGetInfo(nullptr, name.c_str(), kInformationLevel, buffer);
    },
    NERR_GroupNotFound,
    L"Group [%ls] is not exist.",
    L"NetLocalGroupGetInfo() Failed, Errro code[%d]",
    L"Group [%ls] is already exist.",
};

// The physical fully qualified DNS name; name is left as it was on failure.
bool readDnsName(std::wstring& name) {
    wchar_t buffer[kDnsNameChars] = {};
    DWORD chars = kDnsNameChars;
    if (!GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, buffer, &chars))
        return false;
    name = buffer;
    return true;
}

// The look-up of a name that is no built-in account, into the slot that
// holds a block of dwSidSize bytes: ERROR_SUCCESS, or why it failed.
DWORD lookUpByName(const std::wstring& name, PSID* ppSid, DWORD& dwSidSize) {
    std::vector<wchar_t> domain(kFirstDomainChars, L'\0');
    DWORD domainChars = kFirstDomainChars;
    for (;;) {
        SID_NAME_USE use;
        const DWORD triedSidSize = dwSidSize;
        const DWORD triedDomainChars = domainChars;
        if (tq::lookup_account_name(name.c_str(), *ppSid, &dwSidSize, domain.data(), &domainChars,
                                    &use)) {
            dwSidSize = GetLengthSid(*ppSid);
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        // Grow and retry while the system asks for more room; a size that does
        // not grow would repeat forever, so it ends the look-up as a failure.
        const bool grows = dwSidSize > triedSidSize || domainChars > triedDomainChars;
        if (error != ERROR_INSUFFICIENT_BUFFER || !grows)
            return error;
        if (!CComUty::heapAllock(dwSidSize, ppSid))
            return GetLastError();
        domain.assign(domainChars, L'\0');
    }
}

} // namespace

bool CComUty::isUserExist(const std::wstring& szUserName) {
    return checkExistence(kUserCheck, szUserName);
}

bool CComUty::isGroupExist(const std::wstring& szGroupName) {
    return checkExistence(kGroupCheck, szGroupName);
}

bool CComUty::getAccountSid(const std::wstring& szAccountName, PSID* ppSid, DWORD& dwSidSize) {
    if (!heapAllock(dwSidSize, ppSid)) {
        INST_LOG(inst_log::kError, L"heapAllock() Error");
        dwSidSize = 0; // every failed look-up gives size 0
        return false;
    }
    // A built-in account by its well-known SID: its name is not English everywhere.
    DWORD error = ERROR_SUCCESS;
    tq::AccountSid builtin;
    switch (tq::builtin_account_sid(szAccountName.c_str(), builtin)) {
    case tq::BuiltinAccount::kResolved:
        if (heapAllock(builtin.size, ppSid) && CopySid(builtin.size, *ppSid, builtin.get())) {
            dwSidSize = builtin.size;
            return true;
        }
        error = GetLastError();
        break;
    case tq::BuiltinAccount::kFailed:
        error = GetLastError();
        break;
    case tq::BuiltinAccount::kNotBuiltin:
        error = lookUpByName(szAccountName, ppSid, dwSidSize);
        if (error == ERROR_SUCCESS)
            return true;
        break;
    }
    INST_LOG(inst_log::kWarn, L"LookupAccountName(%ls) WARN (%ls)", szAccountName.c_str(),
             CInstLogger::getErrorMessage(error).c_str());
    heapFree(ppSid);
    dwSidSize = 0;
    return false;
}

bool CComUty::getAccountSid(const std::wstring& szAccountName, PSID* ppSid) {
    DWORD sidSize = kFirstSidSize;
    return getAccountSid(szAccountName, ppSid, sidSize);
}

bool CComUty::getComputerSid(PSID* lpComputerSID, DWORD& dwSidSize) {
    wchar_t name[kNetBiosNameChars] = {};
    DWORD nameChars = kNetBiosNameChars - 1;
    if (!GetComputerNameExW(ComputerNameNetBIOS, name, &nameChars)) {
        const DWORD error = GetLastError();
        INST_LOG(inst_log::kError, L"GetComputerName() failed! [%ls]",
                 CInstLogger::getErrorMessage(error).c_str());
        return false;
    }
    if (!getAccountSid(name, lpComputerSID, dwSidSize)) {
        INST_LOG(inst_log::kError, L"getAccountSid() failed");
        heapFree(lpComputerSID);
        return false;
    }
    if (!*lpComputerSID || dwSidSize == 0) {
        INST_LOG(inst_log::kError, L"lpComputerSID is nullptr");
        heapFree(lpComputerSID);
        return false;
    }
    return true;
}

bool CComUty::getComputerFqdn(std::wstring& szName) {
    if (!readDnsName(szName)) {
        INST_LOG(inst_log::kError, L"GetComputerNameEx() failed.");
        return false;
    }
    return true;
}

bool CComUty::getHostName(std::string& szName) {
    std::wstring name;
    if (!readDnsName(name)) {
        INST_LOG(inst_log::kError, L"GetComputerNameEx() failed.");
        INST_LOG(inst_log::kError, L"CComUty::getHostName() failed.");
        return false;
    }
    szName = wideCharToMultiByte(name); // a failed conversion logs and gives ""
    return true;
}
