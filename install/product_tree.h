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

bool install_product_tree_at(const ProductTreePlace& place, std::wstring& failure);
bool remove_product_tree_at(const ProductTreePlace& place, bool keep_data, std::wstring& failure);

} // namespace tq
