// The installer package's custom actions (the package carries this DLL in
// its Binary table; it is not installed). The deferred ones run without
// impersonation, as SYSTEM on Windows, and run the product's own install
// step; a failure returns ERROR_INSTALL_FAILURE, which rolls the whole
// installation back (msiexec exits with 1603), with the reason in msiexec's
// log and in the installer log.
#include <windows.h>

#include <msiquery.h>

#include <string>

#include "event_source.h"
#include "util/product_tree.h"

namespace {

// The property every deferred action reads its data from; the package's
// type 51 actions of the same name fill it.
std::wstring actionData(MSIHANDLE install, const wchar_t* property = L"CustomActionData") {
    DWORD chars = 0;
    wchar_t none[1] = L"";
    if (MsiGetPropertyW(install, property, none, &chars) != ERROR_MORE_DATA)
        return L"";
    std::wstring value(chars + 1, L'\0');
    chars = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, property, value.data(), &chars) != ERROR_SUCCESS)
        return L"";
    value.resize(chars);
    return value;
}

// One line in msiexec's log (/l*v), beside the installer log's own entries.
void logLine(MSIHANDLE install, const std::wstring& text) {
    PMSIHANDLE record = MsiCreateRecord(0);
    const std::wstring line = L"TQZEPManagerLib: " + text;
    MsiRecordSetStringW(record, 0, line.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

bool isSet(const std::wstring& flag) {
    return !flag.empty() && flag != L"0";
}

// The product's folders from the data folder's root up, as a DACL-less
// existence test: only whether the install finds a tree there already.
bool productTreeExists() {
    wchar_t root[MAX_PATH] = L"";
    const DWORD chars = ExpandEnvironmentStringsW(
        L"%ALLUSERSPROFILE%\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack", root, MAX_PATH);
    if (chars == 0 || chars > MAX_PATH)
        return false;
    const DWORD attributes = GetFileAttributesW(root);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

UINT removeTree(MSIHANDLE install, bool keepData, const wchar_t* why) {
    std::wstring failure;
    const bool removed = tq::remove_product_tree(keepData, failure);
    if (!removed)
        logLine(install, std::wstring(why) + L": the product's folders were not all removed: " +
                             failure);
    else
        logLine(install, std::wstring(why) + (keepData ? L": the product's folders were removed, "
                                                         L"the data and configuration kept"
                                                       : L": the product's folders were removed"));
    if (!keepData && !unregister_event_source(failure))
        logLine(install, failure);
    // Nothing can be rolled back from a removal; what is left is in the logs.
    return ERROR_SUCCESS;
}

} // namespace

// Immediate, before the install's deferred actions are scheduled: whether a
// tree is there already (an older version's, or one an uninstall kept with
// KEEPDATA=1), so that a rollback keeps its data and configuration.
extern "C" UINT WINAPI DetectProductTree(MSIHANDLE install) {
    MsiSetPropertyW(install, L"TQ_PRODUCT_TREE_FOUND", productTreeExists() ? L"1" : L"");
    return ERROR_SUCCESS;
}

// Deferred, no impersonation. Data: the install folder ([INSTALLDIR]).
extern "C" UINT WINAPI InstallProductTree(MSIHANDLE install) {
    std::wstring installFolder = actionData(install);
    if (!installFolder.empty() && installFolder.back() != L'\\')
        installFolder += L'\\';
    std::wstring failure;
    if (!tq::install_product_tree(failure)) {
        logLine(install, L"the product's folders were not made: " + failure);
        return ERROR_INSTALL_FAILURE;
    }
    logLine(install, L"the product's folders were made or repaired");
    if (!register_event_source(installFolder + L"bin\\TQZEPManagerLib.dll", failure)) {
        logLine(install, failure);
        return ERROR_INSTALL_FAILURE;
    }
    logLine(install, L"the event source TQZEPManagerLib names " + installFolder +
                         L"bin\\TQZEPManagerLib.dll");
    return ERROR_SUCCESS;
}

// Rollback of InstallProductTree. Data: "1" when a tree was there before the
// install (its data and configuration stay), else empty.
extern "C" UINT WINAPI RollbackProductTree(MSIHANDLE install) {
    return removeTree(install, isSet(actionData(install)), L"rollback");
}

// Deferred, no impersonation, at uninstall (not when an upgrade removes the
// older version). Data: [KEEPDATA].
extern "C" UINT WINAPI RemoveProductTree(MSIHANDLE install) {
    return removeTree(install, isSet(actionData(install)), L"uninstall");
}
