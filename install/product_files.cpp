/*
 * Puts the product's revision file and default configuration in place below the program-files and
 * profile folders, and takes them away again. Installing works through a small table of files:
 * missing folders are made and pinned, then the contents are written under another name and
 * renamed. What the run itself created is noted in a MadeByInstall, and that record is what ties
 * the two halves together: removal goes by its lists alone, files first and then folders, so a
 * file that was kept or replaced is not deleted. A failure on one file is logged and does not stop
 * the work on the next.
 */
#include "install/product_files.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/inst_logger.h"
#include "layout/product_layout.h"
#include "util/file_replace.h"
#include "util/path_identity.h"
#include "util/win_handles.h"

namespace tq {
namespace {

constexpr wchar_t kInstLogSource[] = L"ProductFiles";

enum class Root { kProgramFiles, kProfile };
struct ProductFile {
    Root root;
    const char* relativePath; // below the root, as the exports read it
    bool revision;            // else the configuration, never written over
};
const ProductFile kProductFiles[] = {
    {Root::kProgramFiles, tq_layout::kRevisionRelativePath, true},
    {Root::kProfile, tq_layout::kConfigRelativePath, false},
};
// The stack's defaults: domain 1, station 1.
constexpr char kDefaultConfiguration[] = "[LumoIP]\r\nDom=1\r\nStn=1\r\n";

std::wstring widened(const char* text) {
    return std::wstring(text, text + std::strlen(text)); // ASCII paths
}

// Gives an empty string when the variable is missing, empty or too long. On success the length
// leaves out the terminating null; when the buffer is too small it is the size needed, so any
// value of MAX_PATH or more means nothing usable was stored. installFile turns an empty root down.
std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The backslash required right after the prefix keeps a sibling from matching: "C:\Program Files
// (x86)\a" is not below "C:\Program Files". The folder itself does not count as below itself, and
// an empty folder matches nothing.
bool startsWith(const std::wstring& path, const std::wstring& folder) {
    return !folder.empty() && path.size() > folder.size() && path[folder.size()] == L'\\' &&
           sameText(path.substr(0, folder.size()), folder);
}

std::wstring describe(ReplaceStep step, DWORD error) {
    switch (step) {
    case ReplaceStep::kNotWritten:
        return L"not written " + CInstLogger::getErrorMessage(error);
    case ReplaceStep::kFolderIsLink:
    case ReplaceStep::kFolderElsewhere:
        return L"its folder is reached through a link: it is left as it is";
    case ReplaceStep::kOldFileIsFolder:
        return L"a folder has its name: it is left as it is";
    default:
        return L"cannot be written " + CInstLogger::getErrorMessage(error);
    }
}

// The folders from below base down to folder, parents first.
std::vector<std::wstring> chainBelow(const std::wstring& base, const std::wstring& folder) {
    // The search starts past the separator that follows base, so base itself is not listed. With
    // base "C:\P" and folder "C:\P\a\b" it starts at index 5, finds the backslash at 6 and adds
    // "C:\P\a"; the next search finds none, so the whole folder is added and the loop ends.
    std::vector<std::wstring> chain;
    for (size_t at = folder.find(L'\\', base.size() + 1);; at = folder.find(L'\\', at + 1)) {
        chain.push_back(folder.substr(0, at));
        if (at == std::wstring::npos)
            break;
    }
    return chain;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes one file and the folders above it. The early returns fill in only the failure text and
// leave the outcome at its initial value. What is created goes into made, which may be null when
// the caller keeps no record.
ProductFileResult installFile(const ProductFile& file, const std::wstring& base,
                              const std::string& revision,
                              const std::function<bool(const std::wstring&)>& replace_revision,
                              MadeByInstall* made) {
    ProductFileResult result;
    result.path = base + widened(file.relativePath);
    if (base.empty() || !is_absolute_folder(base.c_str()) || !isFolder(base)) {
        result.failure = L"its root folder [" + base + L"] is not an existing absolute folder";
        return result;
    }
    const size_t slash = result.path.find_last_of(L'\\');
    const std::wstring folder = result.path.substr(0, slash);
    // Taken before any folder is made, because afterwards a new folder can't be told from one that
    // was there already.
    std::vector<std::wstring> missing;
    for (const std::wstring& each : chainBelow(base, folder))
        if (!isFolder(each))
            missing.push_back(each);
    // The folders stay pinned while the file is made in the last of them.
    const PinnedFolders folders = pin_folder_chain(base, folder, true);
    // Noted before the verdict is looked at, so folders made ahead of a failure further down the
    // chain are still recorded. Parents come first in the list, and remove_product_files_at relies
    // on that order.
    if (made != nullptr)
        for (const std::wstring& each : missing)
            if (isFolder(each))
                made->folders.push_back(each);
    if (!folders) {
        const char* why = path_verdict_text(folders.verdict);
        result.failure = L"its folder [" + folder + L"] cannot be made: " + widened(why);
        return result;
    }
    // The callback is asked about the revision file only, and an empty callback means keep. The
    // configuration is thus never replaced, and the user's own settings survive a repeated
    // install.
    const bool replace = file.revision && replace_revision && replace_revision(result.path);
    const std::string contents = file.revision ? revision + "\r\n" : kDefaultConfiguration;
    // Written whole under another name, then given its own: a file is there
    // with all of its bytes or not at all.
    const ReplaceOutcome written =
        replace_file_in(folders.last(), result.path.substr(slash + 1), contents,
                        replace ? ExistingFile::kReplace : ExistingFile::kKeep);
    if (written.step == ReplaceStep::kNameTaken) {
        result.outcome = FileOutcome::kKept;
    } else if (!written) {
        result.failure = describe(written.step, written.error);
    } else if (replace) {
        result.outcome = FileOutcome::kReplaced;
    } else {
        result.outcome = FileOutcome::kWritten;
        if (made != nullptr)
            made->files.push_back(result.path);
    }
    return result;
}

void logResult(const ProductFileResult& result) {
    switch (result.outcome) {
    case FileOutcome::kWritten:
        INST_LOG(inst_log::kInfo, L"File [%ls] written.", result.path.c_str());
        break;
    case FileOutcome::kReplaced:
        INST_LOG(inst_log::kInfo, L"File [%ls] replaced.", result.path.c_str());
        break;
    case FileOutcome::kKept:
        INST_LOG(inst_log::kInfo, L"File [%ls] kept: it is there already.", result.path.c_str());
        break;
    case FileOutcome::kFailed:
        INST_LOG(inst_log::kError, L"File [%ls]: %ls.", result.path.c_str(),
                 result.failure.c_str());
        break;
    }
}

// Whether the folder held holds anything but "." and "..".
bool holdsAnything(HANDLE folder) {
    // The entries are read in place as structures with 64-bit fields, hence the alignment.
    alignas(LONGLONG) BYTE buffer[4096];
    if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryRestartInfo, buffer,
                                      sizeof buffer))
        return GetLastError() != ERROR_NO_MORE_FILES;
    for (BYTE* at = buffer;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        // The name carries no terminating null and its length is in bytes, so it is divided by the
        // size of a character.
        const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..")
            return true;
        if (entry->NextEntryOffset == 0)
            return false;
        at += entry->NextEntryOffset;
    }
}

} // namespace

ProductFilesPlace installed_product_files_place() {
    return {environmentValue(tq_layout::kProgramFilesVariable),
            environmentValue(tq_layout::kProfileVariable)};
}

// Builds the revision file's text with today's local date. On 7 March 2024, "2.5.13" gives
// "R2.05.13T20240307 TQZEPManagerLib 2.5.13", while "2.5" stops after its second number and gives
// "R2.05.00T20240307 TQZEPManagerLib 2.5".
std::string revision_line(const std::string& version) {
    // A version that is not three numbers gives 0 for the parts missing.
    unsigned parts[3] = {0, 0, 0};
    const char* at = version.c_str();
    for (unsigned& part : parts) {
        char* end = nullptr;
        part = static_cast<unsigned>(std::strtoul(at, &end, 10));
        if (end == at || *end != '.')
            break;
        at = end + 1;
    }
    SYSTEMTIME today{};
    GetLocalTime(&today);
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "R%u.%02u.%02uT%04u%02u%02u TQZEPManagerLib %s", parts[0],
                      parts[1], parts[2], today.wYear, today.wMonth, today.wDay, version.c_str());
    return length > 0 ? std::string(line) : std::string();
}

bool install_product_files_at(const ProductFilesPlace& place, const std::string& revision,
                              const std::function<bool(const std::wstring&)>& replace_revision,
                              std::vector<ProductFileResult>& results, MadeByInstall* made) {
    results.clear();
    bool ok = true;
    for (const ProductFile& file : kProductFiles) {
        const std::wstring& base =
            file.root == Root::kProgramFiles ? place.programFiles : place.profile;
        results.push_back(installFile(file, base, revision, replace_revision, made));
        logResult(results.back());
        // The result is combined only after the file has been handled, so an earlier failure
        // doesn't skip later files.
        ok = ok && results.back().outcome != FileOutcome::kFailed;
    }
    return ok;
}

bool remove_product_files_at(const ProductFilesPlace& place, const MadeByInstall& made,
                             bool keep_data, std::wstring& failure) {
    failure.clear();
    // Logs every failure but hands back the first one only; an empty text at the end means
    // success.
    const auto fail = [&failure](const std::wstring& text) {
        INST_LOG(inst_log::kError, L"%ls", text.c_str());
        if (failure.empty())
            failure = text;
    };
    ProductTreePlace tree = installed_product_tree_place();
    // The kept-data check must judge by the same profile folder that the files were installed
    // under.
    tree.profile = place.profile;
    for (const std::wstring& file : made.files) {
        const std::wstring& base = startsWith(file, place.programFiles) ? place.programFiles
                                   : startsWith(file, place.profile)    ? place.profile
                                                                        : std::wstring();
        if (base.empty() || (keep_data && holds_kept_data(tree, file)))
            continue;
        const PathVerdict verdict = delete_plain_file(base, file);
        // Read at once, before logging or another call can change the last-error value. A file or
        // path not found is no failure: the file is gone already.
        const DWORD error = GetLastError();
        if (verdict == PathVerdict::kPlain)
            INST_LOG(inst_log::kInfo, L"File [%ls] removed.", file.c_str());
        else if (verdict != PathVerdict::kQueryFailed ||
                 (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
            fail(L"File [" + file + L"] not removed: " + widened(path_verdict_text(verdict)) +
                 L".");
    }
    // The program folder's own: the product tree's removal sees to the profile's.
    for (size_t i = made.folders.size(); i-- > 0;) {
        const std::wstring& folder = made.folders[i];
        if (!startsWith(folder, place.programFiles))
            continue;
        PathVerdict verdict = PathVerdict::kPlain;
        // The emptiness check and the deletion both use this one handle, so they act on the same
        // folder even if its name changes meanwhile. Windows opens a folder this way only with the
        // backup-semantics flag.
        UniqueFile held(open_plain_object(place.programFiles, folder, DELETE | kPinnedFolderAccess,
                                          kPinnedFolderShare, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, verdict));
        if (!held)
            continue; // gone already, or not a plain folder: nothing of the product's
        if (holdsAnything(held.get())) {
            INST_LOG(inst_log::kInfo,
                     L"Folder [%ls] stays: it holds what the product did not make.",
                     folder.c_str());
            continue;
        }
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(held.get(), FileDispositionInfo, &disposition,
                                        sizeof disposition)) {
            fail(L"Folder [" + folder + L"] not removed " +
                 CInstLogger::getErrorMessage(GetLastError()));
            continue;
        }
        // The deletion takes effect when the handle closes, so it must close here, before the
        // parent's turn comes.
        held.reset(); // gone with its last handle
        INST_LOG(inst_log::kInfo, L"Folder [%ls] removed.", folder.c_str());
    }
    return failure.empty();
}

} // namespace tq
