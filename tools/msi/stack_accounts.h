// STACKACCOUNTS: the data folder's accounts besides SYSTEM, Administrators
// and Users, in tqzep-stack's --accounts form (NAME:rw,NAME:r), checked
// before anything is installed.
#pragma once

#include <string>
#include <vector>

#include "install/product_tree.h"

namespace tqmsi {

// The accounts of text, each name qualified so that no other account of the
// same name can be taken for it: a built-in or service account stays as it
// is (found by its well-known SID), a name with a domain stays as given, any
// other name gets this computer's name ("HOST\LMO_ALL"), never a domain
// group of that name. Each must exist. false with the reason in failure,
// which names the account and the property.
bool checkStackAccounts(const std::wstring& text, std::vector<tq::DataFolderAccount>& accounts,
                        std::wstring& failure);

// The accounts as STACKACCOUNTS writes them.
std::wstring stackAccountsText(const std::vector<tq::DataFolderAccount>& accounts);

// The accounts of text, parsed only (a text checkStackAccounts wrote).
bool parseStackAccounts(const std::wstring& text, std::vector<tq::DataFolderAccount>& accounts,
                        std::wstring& failure);

} // namespace tqmsi
