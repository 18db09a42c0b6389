#include "log/log_paths.h"

#include <fcntl.h>
#include <io.h>

#include "util/folder_rights.h"
#include "util/win_handles.h"

namespace tqlog {

bool isRefusal(tq::PathVerdict verdict) {
    return verdict != tq::PathVerdict::kPlain && verdict != tq::PathVerdict::kQueryFailed;
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

tq::UniqueFile openCheckedFile(const std::wstring& base, const std::wstring& path, DWORD access,
                               DWORD share, DWORD disposition, DWORD flags,
                               tq::PathVerdict& verdict) {
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) {
        verdict = tq::PathVerdict::kNotBelowBase;
        return tq::UniqueFile();
    }
    // Held pinned (no rename) while the file is opened in it.
    tq::UniqueFile folder = tq::open_plain_object(
        base, path.substr(0, cut), tq::kPinnedFolderAccess, tq::kPinnedFolderShare, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, verdict);
    if (!folder)
        return folder;
    // The check reads the file's link count, which needs FILE_READ_ATTRIBUTES;
    // attribute access takes no part in sharing, so other openers see no change.
    // The folder's close keeps the last error, which the caller looks at.
    return tq::open_plain_object(base, path, access | FILE_READ_ATTRIBUTES, share, nullptr,
                                 disposition, flags, verdict);
}

tq::PathVerdict pinLogFolder(tq::PinnedFolders& folders, const std::wstring& folder) {
    tq::FolderSecurity security;
    if (security.build(tq::FolderKind::kLog) != tq::DescriptorStep::kBuilt)
        return folders.pin(folder, tq::MissingFolders::kRefuse);
    return folders.pin(folder, tq::MissingFolders::kMakeLast, security.attributes());
}

tq::UniqueStream appendingTextStream(tq::UniqueFile owned) {
    if (!owned)
        return tq::UniqueStream();
    // _O_TEXT given outright: without it the descriptor takes the process's
    // default mode, which a host may have set to binary.
    tq::UniqueCrtFile descriptor(
        _open_osfhandle(reinterpret_cast<intptr_t>(owned.get()), _O_WRONLY | _O_APPEND | _O_TEXT));
    if (!descriptor)
        return tq::UniqueStream();
    owned.release(); // closed with the descriptor from now on
    tq::UniqueStream stream(_wfdopen(descriptor.get(), L"at"));
    if (stream)
        descriptor.release(); // closed with the stream
    return stream;
}

} // namespace tqlog
