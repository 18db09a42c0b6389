#include "log/log_paths.h"

namespace tqlog {
namespace {

// What an existing folder gives: CreateDirectoryW says ERROR_ALREADY_EXISTS;
// ERROR_FILE_EXISTS is accepted as well, as the shell's call was taken to mean it.
bool existsAlready(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool isFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeFolder(const std::wstring& path) {
    return CreateDirectoryW(path.c_str(), nullptr) || existsAlready(GetLastError());
}

// The base folder and its missing parents, made as the path stands: what
// lies above the product's folders is the machine's business. A drive's
// root or a share is never made.
bool makeBaseFolder(std::wstring base) {
    while (base.size() > 3 && base.back() == L'\\')
        base.pop_back();
    if (isFolder(base) || makeFolder(base))
        return true;
    if (GetLastError() != ERROR_PATH_NOT_FOUND)
        return false;
    const size_t cut = base.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut <= 2)
        return false;
    return makeBaseFolder(base.substr(0, cut)) && makeFolder(base);
}

} // namespace

tq::PathVerdict makeLogFolder(const std::wstring& base, const std::wstring& folder) {
    if (!makeBaseFolder(base))
        return tq::PathVerdict::kQueryFailed;
    return tq::create_plain_folder_chain(base, folder);
}

} // namespace tqlog
