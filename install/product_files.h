// The install step's files: the revision file under the program folder,
// where the revision export reads it, and the stack's default configuration
// under the all-users profile folder, where the configuration exports read
// it. tqzep-stack --install-files and the installer package's custom action
// both write them through here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "install/product_tree.h"

namespace tq {

// The roots the files lie below; the installed product's from ProgramFiles
// and ALLUSERSPROFILE (empty when unset).
struct ProductFilesPlace {
    std::wstring programFiles;
    std::wstring profile;
};
ProductFilesPlace installed_product_files_place();

// The revision file's first line for a product version "1.2.3":
// "R1.02.03T<yyyymmdd of today> TQZEPManagerLib 1.2.3" (the export reads it
// up to the T).
std::string revision_line(const std::string& version);

enum class FileOutcome { kWritten, kReplaced, kKept, kFailed };
struct ProductFileResult {
    std::wstring path;
    FileOutcome outcome = FileOutcome::kFailed;
    std::wstring failure; // kFailed: why
};

// Writes each file that is missing, never over a configuration that is
// there; a revision file that is there is replaced only when
// replace_revision says so for its path (the package replaces the one it
// wrote for an earlier version, never one it found). Folders are made
// through plain folders only, and the file is written whole before it takes
// its name. made, when given, receives the folders and files made. Every
// outcome is logged to the installer log. true when no file failed.
bool install_product_files_at(const ProductFilesPlace& place, const std::string& revision,
                              const std::function<bool(const std::wstring&)>& replace_revision,
                              std::vector<ProductFileResult>& results,
                              MadeByInstall* made = nullptr);

// Removes the files made lists (keep_data keeps the configuration), each
// logged, then the folders it lists below the program folder that are empty
// by then, children first. Folders and files it does not list stay.
bool remove_product_files_at(const ProductFilesPlace& place, const MadeByInstall& made,
                             bool keep_data, std::wstring& failure);

} // namespace tq
