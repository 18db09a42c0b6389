#include "tools/common/product_file.h"

namespace tqtools {

ProductFileOutcome create_product_file(const std::wstring& base, const std::wstring& path,
                                       const std::string& contents) {
    ProductFileOutcome outcome;
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) {
        outcome.folders = tq::PathVerdict::kNotBelowBase;
        return outcome;
    }
    // The folders stay pinned while the file is made in the last of them:
    // the file is created and named relative to that folder's handle.
    const tq::PinnedFolders folders = tq::pin_folder_chain(base, path.substr(0, slash), true);
    outcome.folders = folders.verdict;
    if (!folders) {
        outcome.folder_error = GetLastError();
        return outcome;
    }
    outcome.made = tq::replace_file_in(folders.last(), path.substr(slash + 1), contents,
                                       tq::ExistingFile::kKeep);
    return outcome;
}

} // namespace tqtools
