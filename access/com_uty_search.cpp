// CComUty: drive and directory tests and directory searches.
#include "access/com_uty.h"

#include "access/inst_logger.h"
#include "util/win_handles.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"ComUty";

// Ends a search that findFirstFile opened (a drive opens none).
bool closeSearch(HANDLE hFind) {
    if (!hFind || hFind == INVALID_HANDLE_VALUE)
        return true;
    return FindClose(hFind) != FALSE;
}

bool isDotEntry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == L'\0') ||
           (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

} // namespace

bool CComUty::isDrive(const std::wstring& szTarget) {
    if (szTarget.size() < 2 || szTarget.size() > 3 || szTarget[1] != L':')
        return false;
    INST_LOG(inst_log::kDebug, L"Terget [%ls] is Drive", szTarget.c_str());
    const UINT type = GetDriveTypeW(szTarget.c_str());
    if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR) {
        INST_LOG(inst_log::kDebug, L"Terget [%ls] is Drive", szTarget.c_str());
        return true;
    }
    INST_LOG(inst_log::kInfo, L"Terget [%ls] is not exist Drive, return [%u]", szTarget.c_str(),
             type);
    return false;
}

bool CComUty::isDirectoryOrDrive(const std::wstring& szTarget, DWORD dwAttributes) {
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        INST_LOG(inst_log::kDebug, L"Terget [%ls] is Directory", szTarget.c_str());
        return true;
    }
    if (isDrive(szTarget)) {
        INST_LOG(inst_log::kDebug, L"Terget [%ls] is Drive", szTarget.c_str());
        return true;
    }
    INST_LOG(inst_log::kDebug, L"Terget [%ls] is File", szTarget.c_str());
    return false;
}

bool CComUty::findFirstFile(const std::wstring& szTarget, WIN32_FIND_DATAW& findData,
                            HANDLE& hFind) {
    if (szTarget.empty()) {
        INST_LOG(inst_log::kError, L"Find Target is empty");
        return false;
    }
    if (isDrive(szTarget))
        return true;
    hFind = FindFirstFileW(szTarget.c_str(), &findData);
    if (hFind == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        INST_LOG(inst_log::kWarn, L"FindFirstFile(%ls) not found file [%ls]", szTarget.c_str(),
                 CInstLogger::getErrorMessage(error).c_str());
        return false;
    }
    return true;
}

bool CComUty::checkTargetType(const std::wstring& szTarget, bool bIsFile) {
    WIN32_FIND_DATAW findData{};
    HANDLE hFind = nullptr;
    if (!findFirstFile(szTarget, findData, hFind)) {
        INST_LOG(inst_log::kInfo, L"file [%ls] is not exist", szTarget.c_str());
        return false;
    }
    closeSearch(hFind);
    const bool directoryOrDrive = isDirectoryOrDrive(szTarget, findData.dwFileAttributes);
    return bIsFile ? !directoryOrDrive : directoryOrDrive;
}

bool CComUty::getFirstFileName(const std::wstring& szTarget, std::wstring& fileName) {
    WIN32_FIND_DATAW findData{};
    HANDLE hFind = nullptr;
    if (!findFirstFile(szTarget, findData, hFind)) {
        INST_LOG(inst_log::kError, L"findFirstFile() failed!");
        return false;
    }
    tq::UniqueFind search(hFind ? hFind : INVALID_HANDLE_VALUE);
    fileName = findData.cFileName;
    if (!closeSearch(search.release()))
        INST_LOG(inst_log::kError, L"FindClose() failed!");
    return true;
}

bool CComUty::findFiles(const std::wstring& cszSearchDir, std::vector<std::wstring>& fileList) {
    if (cszSearchDir.empty()) {
        INST_LOG(inst_log::kError, L"cszSearchDir is empty");
        return false;
    }
    const std::wstring pattern = cszSearchDir + (cszSearchDir.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW findData{};
    HANDLE hFind = nullptr;
    if (!findFirstFile(pattern, findData, hFind)) {
        INST_LOG(inst_log::kWarn, L"findFirstFile() failed, fail not found.");
        return false;
    }
    // Held by an owner while the list grows, which may throw.
    tq::UniqueFind search(hFind ? hFind : INVALID_HANDLE_VALUE);
    if (!findNextFiles(hFind, findData, cszSearchDir, fileList)) {
        INST_LOG(inst_log::kWarn, L"first file was found, but next file was not found.");
    }
    if (!closeSearch(search.release()))
        INST_LOG(inst_log::kError, L"FindClose() failed!");
    return true;
}

// Recursion follows the folder tree; its depth is bounded by the path limit of
// FindFirstFileW, beyond which a subfolder's search fails and is logged.
bool CComUty::findNextFiles(HANDLE chNextFile, const WIN32_FIND_DATAW& firstFound,
                            const std::wstring& szFolder, std::vector<std::wstring>& fileList) {
    if (!chNextFile) {
        INST_LOG(inst_log::kError, L"chNextFile is nullptr");
        return false;
    }
    bool appended = false;
    WIN32_FIND_DATAW entry = firstFound;
    do {
        if (isDotEntry(entry.cFileName))
            continue;
        const std::wstring path = joinPath(szFolder, entry.cFileName);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!findFiles(path, fileList))
                INST_LOG(inst_log::kError, L"findFiles() failed!");
        } else {
            fileList.push_back(path);
            appended = true;
        }
    } while (FindNextFileW(chNextFile, &entry));
    return appended;
}
