// The installer package's custom actions (the package carries this DLL in
// its Binary table; it is not installed). The immediate ones resolve and
// check what the run was given before anything is installed; the deferred
// ones run without impersonation, as SYSTEM on Windows, and run the
// product's own install step. A failure returns ERROR_INSTALL_FAILURE,
// which ends the run with 1603 (rolled back once it has changed anything),
// with the reason in msiexec's log and the details in the installer log.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "access/inst_log_level.h"
#include "event_source.h"
#include "install/product_files.h"
#include "install/product_tree.h"
#include "installed_state.h"
#include "layout/product_layout.h"
#include "msi_session.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "stack_accounts.h"

using namespace tqmsi;

namespace {

// The all-users tree's top folder of the product, to tell whether an install
// finds one there already.
bool productTreeExists() {
    const std::wstring profile = tq::installed_product_tree_place().profile;
    if (profile.empty())
        return false;
    const DWORD attributes = GetFileAttributesW((profile + tq_layout::kStackFolder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What this run does, as the installer log names it.
std::wstring operation(MSIHANDLE install) {
    if (_wcsicmp(property(install, L"REMOVE").c_str(), L"ALL") == 0) {
        const std::wstring upgrade = property(install, L"UPGRADINGPRODUCTCODE");
        return upgrade.empty() ? L"uninstall" : L"removal for the upgrade to " + upgrade;
    }
    if (!property(install, L"Installed").empty())
        return property(install, L"REINSTALL").empty() ? L"maintenance" : L"repair";
    const std::wstring older = property(install, L"WIX_UPGRADE_DETECTED");
    return older.empty() ? L"install" : L"upgrade from " + older;
}

// Every folder and file made lists that is still there.
tq::MadeByInstall stillThere(const tq::MadeByInstall& made) {
    tq::MadeByInstall left;
    for (const std::wstring& folder : made.folders)
        if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
            left.folders.push_back(folder);
    for (const std::wstring& file : made.files)
        if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
            left.files.push_back(file);
    return left;
}

// What later lists that earlier does not.
tq::MadeByInstall madeSince(const tq::MadeByInstall& earlier, const tq::MadeByInstall& later) {
    tq::MadeByInstall since;
    for (const std::wstring& folder : later.folders)
        if (!earlier.holdsFolder(folder))
            since.folders.push_back(folder);
    for (const std::wstring& file : later.files)
        if (!earlier.holdsFile(file))
            since.files.push_back(file);
    return since;
}

// Removes what made lists (keep_data keeps the data and configuration
// folders and files); false with the first failure.
bool removeMade(const tq::MadeByInstall& made, bool keepData, std::wstring& failure) {
    std::wstring treeFailure;
    const bool files =
        tq::remove_product_files_at(tq::installed_product_files_place(), made, keepData, failure);
    const bool tree = tq::remove_product_tree_at(tq::installed_product_tree_place(), keepData,
                                                 treeFailure, &made);
    if (failure.empty())
        failure = treeFailure;
    return files && tree;
}

// Keeps of the product's key only the record of what is still there (made
// by the product and kept, or left by a failure), so a later install and
// uninstall can remove it; the key goes when nothing is left.
void keepRecordOfWhatIsLeft(MSIHANDLE install, const InstalledState& state) {
    InstalledState left;
    left.made = stillThere(state.made);
    std::wstring failure;
    const bool ok = left.made.folders.empty() && left.made.files.empty()
                        ? removeInstalledState(failure)
                        : writeInstalledState(left, failure);
    if (!ok)
        logLine(install, failure);
}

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

// A stack that holds the status area now (one started by hand: the
// package's own service is stopped by then).
bool stackRuns() {
    int present = 0;
    return query_stack_presence(&present) && present != 0;
}

// Whether a feature list ("A,B") names feature, without regard to case.
bool listsFeature(const std::wstring& list, const wchar_t* feature) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(L',', start);
        const std::wstring item = list.substr(start, comma - start);
        if (_wcsicmp(item.c_str(), feature) == 0)
            return true;
        if (comma == std::wstring::npos)
            return false;
        start = comma + 1;
    }
}

// The properties with which a run chooses features itself.
constexpr const wchar_t* kFeatureChoices[] = {L"ADDLOCAL",  L"ADDSOURCE", L"ADDDEFAULT",  L"REMOVE",
                                              L"REINSTALL", L"ADVERTISE", L"FEATURESTATE"};

// An upgrade given no features installs those the older version has (and,
// of those it does not know, the default ones), as Windows Installer's
// MigrateFeatureStates does; Wine's msiexec has no such action, and would
// install only the default features, dropping the service.
void keepFeaturesOfTheOlderVersion(MSIHANDLE install) {
    const std::wstring detected = property(install, L"WIX_UPGRADE_DETECTED");
    if (detected.empty() || !property(install, L"Installed").empty())
        return;
    for (const wchar_t* choice : kFeatureChoices)
        if (!property(install, choice).empty())
            return;
    const std::wstring older = detected.substr(0, detected.find(L';'));
    const std::wstring level = property(install, L"INSTALLLEVEL");
    const int installLevel = level.empty() ? 1 : _wtoi(level.c_str());
    PMSIHANDLE database = MsiGetActiveDatabase(install);
    PMSIHANDLE view;
    if (MsiDatabaseOpenViewW(database, L"SELECT `Feature`, `Level` FROM `Feature`", &view) !=
            ERROR_SUCCESS ||
        MsiViewExecute(view, 0) != ERROR_SUCCESS)
        return;
    std::wstring features;
    for (;;) {
        PMSIHANDLE row; // one handle per record, closed with it
        if (MsiViewFetch(view, &row) != ERROR_SUCCESS)
            break;
        wchar_t name[64] = L"";
        DWORD chars = 64;
        if (MsiRecordGetStringW(row, 1, name, &chars) != ERROR_SUCCESS)
            continue;
        const INSTALLSTATE state = MsiQueryFeatureStateW(older.c_str(), name);
        const bool defaultOn = MsiRecordGetInteger(row, 2) <= installLevel;
        if (state == INSTALLSTATE_LOCAL || (state == INSTALLSTATE_UNKNOWN && defaultOn))
            features += (features.empty() ? L"" : L",") + std::wstring(name);
    }
    if (features.empty())
        return;
    setProperty(install, L"ADDLOCAL", features);
    logLine(install, L"ADDLOCAL=" + features + L": the features of " + older);
}

} // namespace

// Immediate, before costing, in both sequences: the settings an earlier
// installation was given are taken for those this run is not given.
// INSTALLDIR is given when it is set before costing; STACKACCOUNTS when it
// differs from the package's default (STACKACCOUNTS="" is a value: no
// accounts). An upgrade keeps the older version's features, and the
// features asked for bring the runtime.
extern "C" UINT WINAPI ResolveSettings(MSIHANDLE install) {
    const InstalledState state = readInstalledState();
    if (state.hasInstallDir && property(install, L"INSTALLDIR").empty()) {
        setProperty(install, L"INSTALLDIR", withBackslash(state.installDir));
        logLine(install, L"INSTALLDIR " + state.installDir + L", as the installation was given");
    }
    if (state.hasStackAccounts &&
        property(install, L"STACKACCOUNTS") == property(install, L"TQ_DEFAULT_STACKACCOUNTS")) {
        setProperty(install, L"STACKACCOUNTS", state.stackAccounts);
        logLine(install,
                L"STACKACCOUNTS=\"" + state.stackAccounts + L"\", as the installation was given");
    }
    keepFeaturesOfTheOlderVersion(install);
    // Every feature is a child of the runtime, which Windows Installer then
    // installs with it; Wine's msiexec installs only the features ADDLOCAL
    // names, so the runtime is named too.
    const std::wstring addLocal = property(install, L"ADDLOCAL");
    if (!addLocal.empty() && !listsFeature(addLocal, L"ALL") &&
        !listsFeature(addLocal, L"Runtime")) {
        setProperty(install, L"ADDLOCAL", addLocal + L",Runtime");
        logLine(install,
                L"ADDLOCAL=" + addLocal + L",Runtime: the runtime comes with every feature");
    }
    return ERROR_SUCCESS;
}

// Immediate, execute sequence, before the deferred actions are scheduled:
// opens the run in the installer log, and notes what a rollback must give
// back: the product's key as it is, and whether a tree (an older
// version's, or one an uninstall kept with KEEPDATA=1) and the event source
// (an older version's) are there, which a rollback then leaves as they are.
extern "C" UINT WINAPI BeginRun(MSIHANDLE install) {
    InstallerLogSession log(install);
    const std::wstring run = L"TQZEPManagerLib " + property(install, L"ProductVersion") +
                             L", product code " + property(install, L"ProductCode") + L", " +
                             operation(install) + L", user " + property(install, L"LogonUser");
    setProperty(install, L"TQ_RUN", run);
    installerLog(inst_log::kInfo, L"Package run begins: " + run + L".");
    setProperty(install, L"TQ_PREVIOUS_STATE", serialize(readInstalledState()));
    setProperty(install, L"TQ_PRODUCT_TREE_FOUND", productTreeExists() ? L"1" : L"");
    setProperty(install, L"TQ_EVENT_SOURCE_FOUND", event_source_registered() ? L"1" : L"");
    return ERROR_SUCCESS;
}

// Immediate, before InstallInitialize: every account of STACKACCOUNTS must
// exist before a file is copied. The property gets the qualified names,
// which the install step grants and the product's key remembers.
extern "C" UINT WINAPI CheckStackAccounts(MSIHANDLE install) {
    std::vector<tq::DataFolderAccount> accounts;
    std::wstring failure;
    if (!checkStackAccounts(property(install, L"STACKACCOUNTS"), accounts, failure)) {
        InstallerLogSession log(install);
        logLine(install, failure);
        installerLog(inst_log::kError, failure);
        installerLog(inst_log::kInfo, L"Package run ends: " + property(install, L"TQ_RUN") +
                                          L": failed before anything was installed.");
        return ERROR_INSTALL_FAILURE;
    }
    setProperty(install, L"STACKACCOUNTS", stackAccountsText(accounts));
    return ERROR_SUCCESS;
}

// Deferred, no impersonation. Data: [INSTALLDIR]|[STACKACCOUNTS]|[ProductVersion].
// The folders and files, the settings remembered, the record of what was
// made (kept also when a step fails, for the rollback), the event source.
extern "C" UINT WINAPI InstallProductTree(MSIHANDLE install) {
    InstallerLogSession log(install);
    const std::vector<std::wstring> data = actionData(install);
    const std::wstring installFolder = withBackslash(field(data, 0));
    tq::ProductTreePlace place = tq::installed_product_tree_place();
    std::wstring failure;
    if (!parseStackAccounts(field(data, 1), place.dataAccounts, failure)) {
        logLine(install, failure);
        return ERROR_INSTALL_FAILURE;
    }
    // The simulator service's virtual account writes the status area.
    place.dataAccounts.push_back({tq_layout::kSimulatorServiceAccount, true});

    InstalledState state = readInstalledState();
    tq::MadeByInstall made;
    const bool treeMade = tq::install_product_tree_at(place, failure, &made);
    std::vector<tq::ProductFileResult> files;
    const std::wstring versionText = field(data, 2);
    const std::string version(versionText.begin(), versionText.end()); // digits and dots
    const tq::MadeByInstall before = state.made;
    const bool filesMade =
        treeMade &&
        tq::install_product_files_at(
            tq::installed_product_files_place(), tq::revision_line(version),
            [&before](const std::wstring& path) { return before.holdsFile(path); }, files, &made);
    state.made.add(made);
    state.hasInstallDir = !field(data, 0).empty();
    state.installDir = field(data, 0);
    state.hasStackAccounts = true;
    state.stackAccounts = field(data, 1);
    std::wstring stateFailure;
    const bool stateWritten = writeInstalledState(state, stateFailure);
    if (!treeMade) {
        logLine(install, L"the product's folders were not made: " + failure);
        return ERROR_INSTALL_FAILURE;
    }
    if (!filesMade) {
        for (const tq::ProductFileResult& file : files)
            if (file.outcome == tq::FileOutcome::kFailed)
                logLine(install, L"the file " + file.path + L" was not made: " + file.failure);
        return ERROR_INSTALL_FAILURE;
    }
    if (!stateWritten) {
        logLine(install, stateFailure);
        return ERROR_INSTALL_FAILURE;
    }
    logLine(install, L"the product's folders were made or repaired below " + place.profile);
    for (const tq::ProductFileResult& file : files)
        logLine(install, std::wstring(file.outcome == tq::FileOutcome::kKept       ? L"kept "
                                      : file.outcome == tq::FileOutcome::kReplaced ? L"replaced "
                                                                                   : L"wrote ") +
                             file.path);
    const std::wstring messageFile = installFolder + L"bin\\TQZEPManagerLib.dll";
    if (!register_event_source(messageFile, failure)) {
        logLine(install, failure);
        return ERROR_INSTALL_FAILURE;
    }
    logLine(install, L"the event source TQZEPManagerLib has the message file " + messageFile);
    return ERROR_SUCCESS;
}

// Rollback of InstallProductTree. Data: [TQ_PREVIOUS_STATE]|[TQ_EVENT_SOURCE_FOUND].
// Removes what the install made (the record it left against the one
// before), and gives the product's key back as it was.
extern "C" UINT WINAPI RollbackProductTree(MSIHANDLE install) {
    InstallerLogSession log(install);
    const std::vector<std::wstring> data = actionData(install);
    const InstalledState previous = deserialize(field(data, 0));
    const tq::MadeByInstall made = madeSince(previous.made, readInstalledState().made);
    std::wstring failure;
    if (made.folders.empty() && made.files.empty())
        logLine(install, L"rollback: the install had made no folder or file: nothing to remove");
    else if (!removeMade(made, false, failure))
        logLine(install, L"rollback: not everything the install made was removed: " + failure);
    else
        logLine(install, L"rollback: the folders and files the install made were removed");
    const bool restored =
        previous.present ? writeInstalledState(previous, failure) : removeInstalledState(failure);
    if (!restored)
        logLine(install, failure);
    if (!isSet(field(data, 1)))
        removeEventSource(install);
    return ERROR_SUCCESS;
}

// Commit, no impersonation, at uninstall: nothing is removed before the
// uninstall is sure to succeed, so one that is rolled back has lost
// nothing. Data: [KEEPDATA]|[UpgradeCode]|[ProductCode]. Removes only what
// the product made. An upgrade removes the older version after the newer
// one is installed: the tree is then the newer one's and stays. (Windows
// tells that removal by UPGRADINGPRODUCTCODE, which the package's condition
// reads; Wine's msiexec does not set it, so the installed versions are
// asked too.)
extern "C" UINT WINAPI RemoveProductTree(MSIHANDLE install) {
    InstallerLogSession log(install);
    const std::vector<std::wstring> data = actionData(install);
    const std::wstring other = otherInstalledVersion(field(data, 1), field(data, 2));
    if (!other.empty()) {
        logLine(install, L"uninstall: " + other + L" is installed: the product's folders stay");
        return ERROR_SUCCESS;
    }
    const InstalledState state = readInstalledState();
    removeEventSource(install);
    if (stackRuns()) {
        const std::wstring text =
            L"uninstall: a stack started by hand still runs and holds the status area: the "
            L"product's folders and files stay whole (an administrator removes them once it has "
            L"stopped)";
        logLine(install, text);
        installerLog(inst_log::kWarn, text + L".");
        keepRecordOfWhatIsLeft(install, state);
        return ERROR_SUCCESS;
    }
    const bool keepData = isSet(field(data, 0));
    std::wstring failure;
    if (!removeMade(state.made, keepData, failure))
        logLine(install, L"uninstall: not everything the product made was removed: " + failure);
    else if (keepData)
        logLine(install, L"uninstall: the product's folders were removed, its data and "
                         L"configuration folders kept");
    else
        logLine(install, L"uninstall: the product's folders were removed");
    keepRecordOfWhatIsLeft(install, state);
    return ERROR_SUCCESS;
}

// Commit, at the end of a run that succeeded. Data: [TQ_RUN].
extern "C" UINT WINAPI EndRunCommitted(MSIHANDLE install) {
    InstallerLogSession log(install);
    installerLog(inst_log::kInfo,
                 L"Package run ends: " + field(actionData(install), 0) + L": succeeded.");
    return ERROR_SUCCESS;
}

// Rollback, the last to run when a run fails once it has begun to change
// the machine. Data: [TQ_RUN].
extern "C" UINT WINAPI EndRunRolledBack(MSIHANDLE install) {
    InstallerLogSession log(install);
    installerLog(inst_log::kInfo, L"Package run ends: " + field(actionData(install), 0) +
                                      L": failed; what it had changed was rolled back.");
    return ERROR_SUCCESS;
}
