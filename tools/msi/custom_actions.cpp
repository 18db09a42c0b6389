// The installer package's custom actions (the package carries this DLL in
// its Binary table; it is not installed). The deferred ones run without
// impersonation, as SYSTEM on Windows, and run the product's own install
// step; a failure returns ERROR_INSTALL_FAILURE, which rolls the whole
// installation back (msiexec exits with 1603), with the reason in msiexec's
// log and the details in the installer log.
#include <windows.h>

#include <msiquery.h>

#include <string>
#include <vector>

#include "access/inst_logger.h"
#include "event_source.h"
#include "install/product_tree.h"
#include "layout/product_layout.h"
#include "tools/common/stack_options.h"

namespace {

// The installer log's file, in the Windows folder's Logs, which only
// administrators may write: a folder that users can write (a temporary
// folder) would let one plant a link that SYSTEM then writes through. It
// outlives the product, as installer logs do, and tells what each install,
// rollback and uninstall did.
constexpr wchar_t kInstallerLogName[] = L"\\Logs\\TQZEPManagerLib_install.log";

// The data a deferred action reads (the package's type 51 action of the same
// name fills it): fields separated by "|", which no path holds.
std::vector<std::wstring> actionData(MSIHANDLE install) {
    DWORD chars = 0;
    wchar_t none[1] = L"";
    std::wstring value;
    if (MsiGetPropertyW(install, L"CustomActionData", none, &chars) == ERROR_MORE_DATA) {
        value.assign(chars + 1, L'\0');
        chars = static_cast<DWORD>(value.size());
        if (MsiGetPropertyW(install, L"CustomActionData", value.data(), &chars) == ERROR_SUCCESS)
            value.resize(chars);
        else
            value.clear();
    }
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

// One line in msiexec's log (/l*v). The message is formatted, so each
// bracket of the text (paths in the install step's messages) is escaped, or
// it would be read as a property name.
void logLine(MSIHANDLE install, const std::wstring& text) {
    std::wstring line = L"TQZEPManagerLib: ";
    for (wchar_t c : text)
        line += c == L'[' ? L"[\\[]" : c == L']' ? L"[\\]]" : std::wstring(1, c);
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, line.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

// An action runs without a desktop: a message box would wait for nobody.
int WINAPI noMessageBox(HWND, LPCWSTR, LPCWSTR, UINT) {
    return IDOK;
}

// The installer log, open in own mode for one action, every entry from INFO
// up. Closed when the action ends: the DLL is loaded anew for each action, and
// the instance of the one before, never destroyed, would hold the file. When
// the file cannot be opened the entries are lost (never forwarded: the
// product's log would make folders of the tree being removed); msiexec's log
// still gets each action's outcome.
class InstallerLogSession {
  public:
    explicit InstallerLogSession(MSIHANDLE install) {
        CInstLogger::setMessageBoxFunction(noMessageBox);
        wchar_t windows[MAX_PATH] = L"";
        const UINT chars = GetSystemWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring path =
            chars > 0 && chars < MAX_PATH ? std::wstring(windows) + kInstallerLogName : L"";
        if (path.empty() || !CInstLogger::getInstance()->open(path.c_str(), inst_log::kInfo))
            logLine(install, L"the installer log " + path + L" cannot be opened");
    }
    ~InstallerLogSession() { CInstLogger::getInstance()->close(); }
    InstallerLogSession(const InstallerLogSession&) = delete;
    InstallerLogSession& operator=(const InstallerLogSession&) = delete;
};

// The all-users tree's top folder of the product, to tell whether an install
// finds one there already.
bool productTreeExists() {
    const std::wstring profile = tq::installed_product_tree_place().profile;
    if (profile.empty())
        return false;
    const DWORD attributes = GetFileAttributesW((profile + tq_layout::kStackFolder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The data folder's accounts besides SYSTEM, Administrators and Users, in
// tqzep-stack's --accounts form (NAME:rw,NAME:r) and read by its parser;
// empty: none.
bool parseDataAccounts(const std::wstring& text, std::vector<tq::DataFolderAccount>& accounts,
                       std::wstring& error) {
    accounts.clear();
    std::vector<StackAccount> parsed;
    if (text.empty())
        return true;
    if (!parseAccounts(text, parsed, error))
        return false;
    for (const StackAccount& account : parsed)
        accounts.push_back({account.name, account.writer});
    return true;
}

// Removes the tree; nothing a removal fails at can be rolled back, so it is
// told in the logs and the removal goes on.
void removeTree(MSIHANDLE install, bool keepData, const wchar_t* why) {
    std::wstring failure;
    if (!tq::remove_product_tree(keepData, failure))
        logLine(install,
                std::wstring(why) + L": not every folder of the product was removed: " + failure);
    else if (keepData)
        logLine(install, std::wstring(why) +
                             L": the product's folders were removed, its data and configuration "
                             L"folders kept");
    else
        logLine(install, std::wstring(why) + L": the product's folders were removed");
}

// The source names the DLL of the install folder, which goes with the product.
void removeEventSource(MSIHANDLE install) {
    std::wstring failure;
    if (!unregister_event_source(failure))
        logLine(install, failure);
}

// Another installed version of the product (same upgrade code, another
// product code), which still needs the tree.
std::wstring otherInstalledVersion(const std::wstring& upgradeCode, const std::wstring& self) {
    wchar_t product[39];
    for (DWORD i = 0; MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, i, product) == ERROR_SUCCESS;
         ++i)
        if (_wcsicmp(product, self.c_str()) != 0)
            return product;
    return L"";
}

} // namespace

// Immediate, before the deferred actions are scheduled: whether a tree is
// there already (an older version's, or one an uninstall kept with
// KEEPDATA=1), and the event source (an older version's), which a rollback
// must then leave as they are.
extern "C" UINT WINAPI DetectProductTree(MSIHANDLE install) {
    MsiSetPropertyW(install, L"TQ_PRODUCT_TREE_FOUND", productTreeExists() ? L"1" : L"");
    MsiSetPropertyW(install, L"TQ_EVENT_SOURCE_FOUND", event_source_registered() ? L"1" : L"");
    return ERROR_SUCCESS;
}

// Deferred, no impersonation. Data: [INSTALLDIR]|[STACKACCOUNTS].
extern "C" UINT WINAPI InstallProductTree(MSIHANDLE install) {
    const std::vector<std::wstring> data = actionData(install);
    const std::wstring installFolder = withBackslash(field(data, 0));
    InstallerLogSession log(install);
    tq::ProductTreePlace place = tq::installed_product_tree_place();
    std::wstring failure;
    if (!parseDataAccounts(field(data, 1), place.dataAccounts, failure)) {
        logLine(install, L"STACKACCOUNTS: " + failure);
        return ERROR_INSTALL_FAILURE;
    }
    if (!tq::install_product_tree_at(place, failure)) {
        logLine(install, L"the product's folders were not made: " + failure);
        return ERROR_INSTALL_FAILURE;
    }
    logLine(install, L"the product's folders were made or repaired below " + place.profile);
    const std::wstring messageFile = installFolder + L"bin\\TQZEPManagerLib.dll";
    if (!register_event_source(messageFile, failure)) {
        logLine(install, failure);
        return ERROR_INSTALL_FAILURE;
    }
    logLine(install, L"the event source TQZEPManagerLib has the message file " + messageFile);
    return ERROR_SUCCESS;
}

// Rollback of InstallProductTree. Data: [TQ_PRODUCT_TREE_FOUND]|
// [TQ_EVENT_SOURCE_FOUND]. What was there before the install was only
// repaired: it stays.
extern "C" UINT WINAPI RollbackProductTree(MSIHANDLE install) {
    InstallerLogSession log(install);
    const std::vector<std::wstring> data = actionData(install);
    if (isSet(field(data, 0)))
        logLine(install, L"rollback: the product's folders were there before: kept");
    else
        removeTree(install, false, L"rollback");
    if (!isSet(field(data, 1)))
        removeEventSource(install);
    return ERROR_SUCCESS;
}

// Deferred, no impersonation, at uninstall. Data: [KEEPDATA]|[UpgradeCode]|
// [ProductCode]. An upgrade removes the older version after the newer one
// is installed: the tree is then the newer one's and stays. (Windows tells
// that removal by UPGRADINGPRODUCTCODE, which the package's condition reads;
// Wine's msiexec does not set it, so the installed versions are asked too.)
extern "C" UINT WINAPI RemoveProductTree(MSIHANDLE install) {
    InstallerLogSession log(install);
    const std::vector<std::wstring> data = actionData(install);
    const std::wstring other = otherInstalledVersion(field(data, 1), field(data, 2));
    if (!other.empty()) {
        logLine(install, L"uninstall: " + other + L" is installed: the product's folders stay");
        return ERROR_SUCCESS;
    }
    removeTree(install, isSet(field(data, 0)), L"uninstall");
    removeEventSource(install);
    return ERROR_SUCCESS;
}
