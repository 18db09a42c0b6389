#include "install_files.h"

#include <windows.h>

#include <string>

#include "access/inst_logger.h"
#include "install/product_files.h"
#include "install/product_tree.h"
#include "layout/product_layout.h"
#include "log/log_report.h"
#include "util/path_identity.h"

#include "stack_messages.h"
#include "tool_text.h"

namespace {

// The root a product file lies below, told by name when it cannot be used;
// empty then, which the install step refuses for that file.
std::wstring usableRoot(const wchar_t* variable, std::wstring& problem) {
    const std::wstring base = stack_text::environment_value(variable);
    if (base.empty())
        problem = std::wstring(variable) + L" is not set";
    else if (!tq::is_absolute_folder(base.c_str()))
        problem = std::wstring(variable) + L" is not an absolute path: " + base;
    else if (GetFileAttributesW(base.c_str()) == INVALID_FILE_ATTRIBUTES ||
             (GetFileAttributesW(base.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0)
        problem = std::wstring(variable) + L" names " + base +
                  L", which does not exist (is it mistyped?)";
    return problem.empty() ? base : std::wstring();
}

// The revision and configuration files through the install step, each
// missing one written, never over one that is there.
bool writeProductFiles() {
    std::wstring problems[2];
    tq::ProductFilesPlace place;
    place.programFiles = usableRoot(tq_layout::kProgramFilesVariable, problems[0]);
    place.profile = usableRoot(tq_layout::kProfileVariable, problems[1]);
    std::vector<tq::ProductFileResult> results;
    const bool ok = tq::install_product_files_at(place, tq::revision_line(TQ_PRODUCT_VERSION),
                                                 nullptr, results);
    for (size_t i = 0; i < results.size(); ++i) {
        const tq::ProductFileResult& result = results[i];
        if (i < 2 && !problems[i].empty())
            printStackError(problems[i]);
        else if (result.outcome == tq::FileOutcome::kWritten)
            printStackLine(L"wrote " + result.path);
        else if (result.outcome == tq::FileOutcome::kKept)
            printStackLine(L"kept " + result.path + L" (it is there already)");
        else
            printStackError(result.path + L" " + result.failure);
    }
    return ok;
}

// The data folder grants the accounts of --accounts that the other folders
// do not grant already.
std::vector<tq::DataFolderAccount> dataFolderAccounts(const std::vector<StackAccount>& accounts) {
    // The names are compared whole and without regard to case: "users:r,LMO_ALL:r" leaves only
    // LMO_ALL, with writer false.
    std::vector<tq::DataFolderAccount> data;
    for (const StackAccount& account : accounts) {
        bool granted = false;
        for (const wchar_t* everywhere : {L"SYSTEM", L"Administrators", L"Users"})
            granted = granted || _wcsicmp(account.name.c_str(), everywhere) == 0;
        if (!granted)
            data.push_back({account.name, account.writer});
    }
    return data;
}

bool installProductTree(const std::vector<StackAccount>& accounts) {
    tq::ProductTreePlace place = tq::installed_product_tree_place();
    place.dataAccounts = dataFolderAccounts(accounts);
    std::wstring failure;
    if (!tq::install_product_tree_at(place, failure)) {
        printStackError(L"product folders not ready: " + failure);
        return false;
    }
    printStackLine(L"product folders ready below " + place.profile);
    return true;
}

} // namespace

int installProductFiles(const std::vector<StackAccount>& accounts) {
    // What the install step did goes to the product's log, in the folders it made.
    CInstLogger::getInstance()->forwardToLogManager();
    bool ok = installProductTree(accounts);
    ok = writeProductFiles() && ok;
    log_stop(); // writes out what is queued
    return ok ? 0 : 1;
}
