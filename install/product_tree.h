// The install step: the product's folder tree below the all-users profile
// folder (data, configuration, logger configuration and log folders), and
// the logger's fixed error-log folder, made by an administrator before any
// of the product's programs runs, so that no user who happens to run first
// owns them.
//
// Every folder is owned by Administrators and has the protected DACL of its
// kind (util/folder_rights.h): SYSTEM and Administrators full control, Users
// read and execute, the stack's groups what they need in the data folder,
// and in the log folders the right for anyone to create files, of which the
// creator alone may change its own. A folder that exists already is taken over only when its owner
// is trusted; one that another account owns is reported and left as it is.
#pragma once

#include <string>
#include <vector>

#include "util/folder_rights.h"

namespace tq {

// What an install made, as opposed to what it found there: only this is
// removed again, so that a tree someone made before (another installer of
// the stack, tqzep-stack --install-files) keeps everything in it.
struct MadeByInstall {
    std::vector<std::wstring> folders; // parents before children
    std::vector<std::wstring> files;
    // Adds what other lists that this one does not (paths without regard to case).
    void add(const MadeByInstall& other);
    bool holdsFolder(const std::wstring& path) const;
    bool holdsFile(const std::wstring& path) const;
};

// Makes or repairs every folder of the product's ProgramData tree with protected DACLs; logs
// through the installer log.
bool install_product_tree(std::wstring& failure);
// Removes what install_product_tree made; keep_data keeps the data and configuration folders.
bool remove_product_tree(bool keep_data, std::wstring& failure);

// Where the tree goes and whom its data folder grants. The defaults are the
// installed product's: ALLUSERSPROFILE, C:\ProgramData and the stack's
// groups LMO_ZEP_MNGIF (writer) and LMO_ALL (reader). Other accounts are for
// machines without the stack's groups (a simulator, the tests under Wine);
// other folders for tests.
struct ProductTreePlace {
    std::wstring profile;      // the all-users profile folder; must exist
    std::wstring errorLogBase; // the folder the error log's fixed path starts at
    std::vector<DataFolderAccount> dataAccounts;
};
// The installed product's place; profile empty when ALLUSERSPROFILE is not set.
ProductTreePlace installed_product_tree_place();

// made, when given, receives each folder this call made (also when it fails
// later).
bool install_product_tree_at(const ProductTreePlace& place, std::wstring& failure,
                             MadeByInstall* made = nullptr);
// Removes the tree's folders with the files in them (each file logged), children
// first; keep_data keeps the data and configuration folders. With only, a
// folder goes only when only lists it; one it does not list stays with
// everything in it.
bool remove_product_tree_at(const ProductTreePlace& place, bool keep_data, std::wstring& failure,
                            const MadeByInstall* only = nullptr);
// Whether path is the data or configuration folder of the tree at place, or
// lies in one: what KEEPDATA keeps.
bool holds_kept_data(const ProductTreePlace& place, const std::wstring& path);

} // namespace tq
