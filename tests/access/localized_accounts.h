// A Windows whose built-in accounts have names in another language, as far as
// the library's look-up by name can tell: Wine's accounts are English only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "util/account_lookup.h"

namespace tqtest {

// While it lives, the library's look-up by name fails with ERROR_NONE_MAPPED
// (1332) for the English names of built-in accounts ("SYSTEM", "Users",
// "BUILTIN\Administrators", any case), as on a German Windows, and gives
// every other name to LookupAccountNameW. Records the names asked for.
class NonEnglishAccountNames {
  public:
    NonEnglishAccountNames();
    ~NonEnglishAccountNames();
    NonEnglishAccountNames(const NonEnglishAccountNames&) = delete;
    NonEnglishAccountNames& operator=(const NonEnglishAccountNames&) = delete;

    const std::vector<std::wstring>& asked() const { return asked_; }

  private:
    static BOOL WINAPI lookUp(LPCWSTR system, LPCWSTR name, PSID sid, LPDWORD sidSize,
                              LPWSTR domain, LPDWORD domainChars, PSID_NAME_USE use);
    static NonEnglishAccountNames* active_;
    std::vector<std::wstring> asked_;
    tq::LookupAccountNameFunction previous_;
};

} // namespace tqtest
