#include "localized_accounts.h"

#include <cwctype>

namespace tqtest {

namespace {

// English names of built-in accounts, with and without their domains.
const wchar_t* const kEnglishBuiltinNames[] = {
    L"system",
    L"nt authority\\system",
    L"local service",
    L"nt authority\\local service",
    L"network service",
    L"nt authority\\network service",
    L"authenticated users",
    L"nt authority\\authenticated users",
    L"administrators",
    L"builtin\\administrators",
    L"users",
    L"builtin\\users",
    L"guests",
    L"builtin\\guests",
    L"everyone",
};

bool isEnglishBuiltinName(const wchar_t* name) {
    std::wstring lower;
    for (const wchar_t* c = name; c && *c; ++c)
        lower.push_back(static_cast<wchar_t>(std::towlower(*c)));
    for (const wchar_t* english : kEnglishBuiltinNames)
        if (lower == english)
            return true;
    return false;
}

} // namespace

NonEnglishAccountNames* NonEnglishAccountNames::active_ = nullptr;

NonEnglishAccountNames::NonEnglishAccountNames() {
    active_ = this;
    previous_ = tq::set_lookup_account_name_function(&NonEnglishAccountNames::lookUp);
}

NonEnglishAccountNames::~NonEnglishAccountNames() {
    tq::set_lookup_account_name_function(previous_);
    active_ = nullptr;
}

BOOL WINAPI NonEnglishAccountNames::lookUp(LPCWSTR system, LPCWSTR name, PSID sid, LPDWORD sidSize,
                                           LPWSTR domain, LPDWORD domainChars, PSID_NAME_USE use) {
    if (active_)
        active_->asked_.push_back(name ? name : L"");
    if (name && isEnglishBuiltinName(name)) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    return LookupAccountNameW(system, name, sid, sidSize, domain, domainChars, use);
}

} // namespace tqtest
