#include "install_files.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "access/inst_logger.h"
#include "api/product_paths.h"
#include "install/product_tree.h"
#include "log/log_report.h"
#include "tools/common/product_file.h"
#include "util/file_replace.h"
#include "util/path_identity.h"

#include "stack_messages.h"
#include "tool_text.h"

namespace {

struct ProductFile {
    const wchar_t* variable;
    const char* relativePath;
    const char* contents;
};

// The revision is read up to its first capital T: "R1.00.00".
const ProductFile kProductFiles[] = {
    {tq_layout::kProgramFilesVariable, tqzep_api::kRevisionRelativePath,
     "R1.00.00T20240101 written by tqzep-stack --install-files\r\n"},
    {tq_layout::kProfileVariable, tqzep_api::kConfigRelativePath, "[LumoIP]\r\nDom=1\r\nStn=1\r\n"},
};

std::wstring verdictWords(tq::PathVerdict verdict) {
    return stack_text::widen(verdict == tq::PathVerdict::kQueryFailed
                                 ? "cannot be created"
                                 : tq::path_verdict_text(verdict));
}

// Creates the file only when no file (nor link) has its name, below base
// through plain folders only, held until the file has its name, so nothing a
// user planted or swapped in is followed (tools/common/product_file.h).
bool writeProductFile(const ProductFile& file) {
    const std::wstring base = stack_text::environment_value(file.variable);
    if (base.empty()) {
        printStackError(std::wstring(file.variable) + L" is not set");
        return false;
    }
    if (!tq::is_absolute_folder(base.c_str())) {
        printStackError(std::wstring(file.variable) + L" is not an absolute path: " + base);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        printStackError(std::wstring(file.variable) + L" names " + base +
                        L", which does not exist (is it mistyped?)");
        return false;
    }
    const std::wstring path = base + stack_text::widen(file.relativePath);
    const tqtools::ProductFileOutcome outcome =
        tqtools::create_product_file(base, path, file.contents);
    if (outcome.folders != tq::PathVerdict::kPlain) {
        printStackError(L"folder " + path.substr(0, path.find_last_of(L'\\')) + L" not made: " +
                        verdictWords(outcome.folders) + L" (error " +
                        std::to_wstring(outcome.folder_error) + L")");
        return false;
    }
    const tq::ReplaceOutcome& made = outcome.made;
    if (made.step == tq::ReplaceStep::kNameTaken) {
        printStackLine(L"kept " + path + L" (it is there already)");
        return true;
    }
    if (made.step == tq::ReplaceStep::kNotWritten) {
        printStackError(path + L" not written (error " + std::to_wstring(made.error) + L")");
        return false;
    }
    if (!made) {
        printStackError(path + L" not written: cannot be created (error " +
                        std::to_wstring(made.error) + L")");
        return false;
    }
    printStackLine(L"wrote " + path);
    return true;
}

// The data folder grants the accounts of --accounts that the other folders
// do not grant already.
std::vector<tq::DataFolderAccount> dataFolderAccounts(const std::vector<StackAccount>& accounts) {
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
    for (const ProductFile& file : kProductFiles)
        ok = writeProductFile(file) && ok;
    log_stop(); // writes out what is queued
    return ok ? 0 : 1;
}
