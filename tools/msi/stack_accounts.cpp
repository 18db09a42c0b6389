#include "stack_accounts.h"

#include <windows.h>

#include "access/com_uty.h"
#include "tools/common/stack_options.h"
#include "util/account_lookup.h"

namespace tqmsi {
namespace {

std::wstring computerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
    DWORD chars = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameExW(ComputerNameNetBIOS, name, &chars) ? std::wstring(name, chars)
                                                                 : std::wstring();
}

std::wstring qualified(const std::wstring& name, const std::wstring& computer) {
    if (name.find(L'\\') != std::wstring::npos || computer.empty())
        return name;
    tq::AccountSid sid;
    if (tq::builtin_account_sid(name.c_str(), sid) != tq::BuiltinAccount::kNotBuiltin)
        return name;
    return computer + L"\\" + name;
}

} // namespace

bool parseStackAccounts(const std::wstring& text, std::vector<tq::DataFolderAccount>& accounts,
                        std::wstring& failure) {
    accounts.clear();
    if (text.empty())
        return true;
    std::vector<StackAccount> parsed;
    if (!parseAccounts(text, parsed, failure)) {
        failure = L"STACKACCOUNTS=" + text + L" is refused: " + failure;
        return false;
    }
    for (const StackAccount& account : parsed)
        accounts.push_back({account.name, account.writer});
    return true;
}

bool checkStackAccounts(const std::wstring& text, std::vector<tq::DataFolderAccount>& accounts,
                        std::wstring& failure) {
    if (!parseStackAccounts(text, accounts, failure))
        return false;
    const std::wstring computer = computerName();
    for (tq::DataFolderAccount& account : accounts) {
        const std::wstring name = qualified(account.name, computer);
        PSID sid = nullptr;
        // A failed look-up leaves its reason in the installer log.
        const bool known = CComUty::getAccountSid(name, &sid);
        CComUty::heapFree(&sid);
        if (!known) {
            failure = L"STACKACCOUNTS names the account " + account.name +
                      (name == account.name ? L"" : L" (" + name + L")") +
                      L", which does not exist on this computer; nothing was installed (give "
                      L"STACKACCOUNTS the accounts the data folder "
                      L"is to grant, or STACKACCOUNTS=\"\" for none)";
            return false;
        }
        account.name = name;
    }
    return true;
}

std::wstring stackAccountsText(const std::vector<tq::DataFolderAccount>& accounts) {
    std::wstring text;
    for (const tq::DataFolderAccount& account : accounts)
        text += (text.empty() ? L"" : L",") + account.name + (account.writer ? L":rw" : L":r");
    return text;
}

} // namespace tqmsi
