#include "stack_messages.h"

#include <cstdio>

#include "TQZEPManagerLib.h"
#include "access/com_uty.h"
#include "layout/product_layout.h"
#include "shm/lumoShmAccessPrvInfo.h"
#include "shm/record_layout.h"
#include "tools/common/error_names.h"
#include "tools/common/tool_console.h"
#include "util/path_identity.h"

#include "tool_text.h"

namespace {

// Only "not found" errors count as missing; a folder that exists but denies the query does not.
// The last error is read only after the query has failed, since it means nothing after a success.
bool folderMissing(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES &&
           (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

// What is wrong, naming the file, folder or object, and what to do.
std::wstring creationProblem(DWORD error, const StackOptions& options) {
    const std::wstring profile = stack_text::environment_value(tq_layout::kProfileVariable);
    const std::wstring file = areaFilePath();
    if (profile.empty())
        return L"ALLUSERSPROFILE is not set";
    if (!tq::is_absolute_folder(profile.c_str()))
        return L"ALLUSERSPROFILE is not an absolute path: " + profile;
    if (folderMissing(profile))
        return L"ALLUSERSPROFILE names " + profile + L", which does not exist (is it mistyped?)";
    switch (error) {
    case ERROR_ALREADY_EXISTS:
        return std::wstring(L"a mapping object under the area's name (") +
               shm_layout::kSharedMappingName +
               L") exists and is not this status area's: another stack, for another "
               L"ALLUSERSPROFILE, holds it (stop that one first), or another account made it "
               L"(the log names the object and its owner)";
    case ERROR_ACCESS_DENIED:
        return L"access to " + file +
               L" or its folder is denied (run as an administrator or as SYSTEM; a file "
               L"another account made there is removed by an administrator)";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return L"the folder of " + file + L" cannot be made: a folder on its path is missing";
    case kShmErrNotPlainFile:
        return file + L", or a folder on its path, is a link or has a second name (an "
                      L"administrator removes it)";
    case TQZEP_ERR_UNTRUSTED_OWNER:
        return file + L", or a folder on its path, is owned by another account (an "
                      L"administrator removes it; the log names the owner)";
    case ERROR_SHARING_VIOLATION:
        return file + L" is held open by another process that shares it with no one; end it";
    case ERROR_LOCK_VIOLATION:
        return file + L" is locked by another process; try again";
    case ERROR_NONE_MAPPED:
        for (const StackAccount& account : options.accounts) {
            // The accounts are resolved as the creation resolves them.
            PSID sid = nullptr;
            const bool known = CComUty::getAccountSid(account.name, &sid);
            CComUty::heapFree(&sid);
            if (!known)
                return L"no account named " + account.name + L" (--accounts)";
        }
        return L"an account to grant the area cannot be found (--accounts)";
    default:
        return file + L" could not be made ready";
    }
}

} // namespace

std::wstring areaFilePath() {
    const std::wstring profile = stack_text::environment_value(tq_layout::kProfileVariable);
    return (profile.empty() ? L"%ALLUSERSPROFILE%" : profile) + shm_layout::kDataFolder +
           shm_layout::kBackingFileName;
}

std::wstring errorWords(DWORD error) {
    // The text takes 11 of the 16 places: "0x", eight digits and the terminator.
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", error);
    return std::wstring(L"error ") + code + L" (" +
           stack_text::widen(tqzepctl::error_name(error, 0)) + L")";
}

namespace {
std::wstring g_lastError; // the simulator's failures are told on its main thread
} // namespace

void printStackError(const std::wstring& text) {
    g_lastError = text.substr(0, text.find(L'\n'));
    tool_console::err(L"tqzep-stack: " + text + L"\n");
}

void printStackLine(const std::wstring& line) {
    tool_console::out(line + L"\n");
    tool_console::flush();
}

std::wstring lastStackError() {
    return g_lastError;
}

void reportCreationFailure(DWORD error, const StackOptions& options) {
    if (error == kShmErrStackRunning) {
        printStackError(L"another stack holds the status area and runs; it is left as it is "
                        L"(error " +
                        stack_text::widen(tqzepctl::code_hex(kShmErrStackRunning)) + L")");
        return;
    }
    printStackError(L"status area not created: " + creationProblem(error, options) + L"; " +
                    errorWords(error));
}
