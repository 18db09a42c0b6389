#include "stack_options.h"

#include <cerrno>
#include <cwchar>

namespace {

// Used twice: parseAccounts refuses a longer list, and StackAccountTables stops copying at this
// count. The messages and the help text spell the number out and have to change with it.
constexpr size_t kMaxAccounts = 5;

// Decimal, or hexadecimal after "0x".
bool parseNumber(const wchar_t* text, unsigned& value) {
    int base = 10;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text += 2;
    }
    if (*text == L'\0' || *text == L'-' || *text == L'+')
        return false;
    wchar_t* end = nullptr;
    errno = 0;
    unsigned long parsed = std::wcstoul(text, &end, base);
    if (*end != L'\0' || errno == ERANGE || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

} // namespace

bool parseAccounts(const std::wstring& text, std::vector<StackAccount>& accounts,
                   std::wstring& error) {
    accounts.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        std::wstring item =
            text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        size_t colon = item.rfind(L':');
        std::wstring name = item.substr(0, colon);
        std::wstring role = colon == std::wstring::npos ? L"" : item.substr(colon + 1);
        if (name.empty() || name.size() >= kSecurityNameChars || (role != L"rw" && role != L"r")) {
            error = L"--accounts takes NAME:rw or NAME:r, separated by commas: " + item;
            return false;
        }
        accounts.push_back({name, role == L"rw"});
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    if (accounts.empty() || accounts.size() > kMaxAccounts) {
        error = L"--accounts takes one to five accounts";
        return false;
    }
    return true;
}

bool parseStackOptions(int argc, wchar_t** argv, StackOptions& options, std::wstring& error) {
    options = StackOptions{};
    options.stopEvent = kDefaultStopEvent;
    std::wstring accounts = kDefaultAccounts;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == L"--stop") {
            options.stopOther = true;
        } else if (arg == L"--accounts" && hasValue) {
            accounts = argv[++i];
        } else if (arg == L"--stop-event" && hasValue) {
            options.stopEvent = argv[++i];
        } else if (arg == L"--ready-event" && hasValue) {
            options.readyEvent = argv[++i];
        } else if (arg == L"--interval" && hasValue) {
            if (!parseNumber(argv[++i], options.intervalMs) || options.intervalMs == 0) {
                error = L"--interval takes a number of milliseconds above 0";
                return false;
            }
        } else if (arg == L"--stop-reason" && hasValue) {
            if (!parseNumber(argv[++i], options.stopReason)) {
                error = L"--stop-reason takes a number (0x for hexadecimal)";
                return false;
            }
        } else if (arg == L"--ticks" && hasValue) {
            if (!parseNumber(argv[++i], options.ticks)) {
                error = L"--ticks takes a number";
                return false;
            }
        } else {
            error = L"unknown or incomplete option: " + arg;
            return false;
        }
    }
    return parseAccounts(accounts, options.accounts, error);
}

// Each account goes to the same index in two tables, one with the rights on the backing file and
// one with those on the shared mapping. "LMO_ALL:r" as the first account gets the read mask in
// entry 0 of both.
StackAccountTables::StackAccountTables(const std::vector<StackAccount>& accounts) {
    for (size_t i = 0; i < accounts.size() && i < kMaxAccounts; ++i) {
        const StackAccount& account = accounts[i];
        wcsncpy_s(fileRights_[i].accountName, kSecurityNameChars, account.name.c_str(), _TRUNCATE);
        fileRights_[i].accessMask = account.writer ? kAreaFileWriteRights : kAreaFileReadRights;
        wcsncpy_s(mappingRights_[i].account_name, kSecurityNameChars, account.name.c_str(),
                  _TRUNCATE);
        mappingRights_[i].access_mask =
            account.writer ? kAreaMappingWriteRights : kAreaMappingReadRights;
    }
}
