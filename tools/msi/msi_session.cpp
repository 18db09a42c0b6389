#include "msi_session.h"

#include "access/inst_logger.h"

namespace tqmsi {
namespace {

constexpr wchar_t kInstLogSource[] = L"Package";

// The installer log's file, in the Windows folder's Logs, which only
// administrators may write: a folder that users can write (a temporary
// folder) would let one plant a link that SYSTEM then writes through. It
// outlives the product, as installer logs do, and tells what each run of
// the package did.
constexpr wchar_t kInstallerLogName[] = L"\\Logs\\TQZEPManagerLib_install.log";

// An action runs without a desktop: a message box would wait for nobody.
int WINAPI noMessageBox(HWND, LPCWSTR, LPCWSTR, UINT) {
    return IDOK;
}

} // namespace

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    DWORD chars = 0;
    wchar_t none[1] = L"";
    std::wstring value;
    if (MsiGetPropertyW(install, name, none, &chars) == ERROR_MORE_DATA) {
        value.assign(chars + 1, L'\0');
        chars = static_cast<DWORD>(value.size());
        if (MsiGetPropertyW(install, name, value.data(), &chars) == ERROR_SUCCESS)
            value.resize(chars);
        else
            value.clear();
    }
    return value;
}

void setProperty(MSIHANDLE install, const wchar_t* name, const std::wstring& value) {
    MsiSetPropertyW(install, name, value.c_str());
}

std::vector<std::wstring> actionData(MSIHANDLE install) {
    const std::wstring value = property(install, L"CustomActionData");
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t bar; (bar = value.find(L'|', start)) != std::wstring::npos; start = bar + 1)
        fields.push_back(value.substr(start, bar - start));
    fields.push_back(value.substr(start));
    return fields;
}

std::wstring field(const std::vector<std::wstring>& fields, size_t index) {
    return index < fields.size() ? fields[index] : std::wstring();
}

bool isSet(const std::wstring& flag) {
    return !flag.empty() && flag != L"0";
}

std::wstring withBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// The message is formatted, so each bracket of the text (paths in the
// install step's messages) is escaped, or it would be read as a property
// name.
void logLine(MSIHANDLE install, const std::wstring& text) {
    std::wstring line = L"TQZEPManagerLib: ";
    for (wchar_t c : text)
        line += c == L'[' ? L"[\\[]" : c == L']' ? L"[\\]]" : std::wstring(1, c);
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, line.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

InstallerLogSession::InstallerLogSession(MSIHANDLE install) {
    CInstLogger::setMessageBoxFunction(noMessageBox);
    wchar_t windows[MAX_PATH] = L"";
    const UINT chars = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring path =
        chars > 0 && chars < MAX_PATH ? std::wstring(windows) + kInstallerLogName : L"";
    if (path.empty() || !CInstLogger::getInstance()->open(path.c_str(), inst_log::kInfo))
        logLine(install, L"the installer log " + path + L" cannot be opened");
}

InstallerLogSession::~InstallerLogSession() {
    CInstLogger::getInstance()->close();
}

void installerLog(uint32_t level, const std::wstring& text) {
    INST_LOG(level, L"%ls", text.c_str());
}

} // namespace tqmsi
