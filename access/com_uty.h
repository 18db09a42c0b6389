// Static utilities of the access-control and installation subsystem: text
// files, directory searches, process-heap blocks, strings, accounts and the
// host. Every operation logs its failures (and some findings) through the
// installer log and throws nothing of its own; allocation failures of the
// standard containers propagate.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CComUty {
  public:
    CComUty() = delete;

    // Text files (UTF-8 streams opened through the installer log's helpers).
    static bool openFile(const wchar_t* szFileName, FILE** ppFp, const std::wstring& szMode);
    static bool closeFile(FILE** ppFp);
    // At most 1023 characters per call, without the line feed. True at the end
    // of the file with line unchanged: callers check feof.
    static bool readFileLine(FILE* pFp, std::wstring& line);
    // Writes the text and one line end (none added when it already ends in one).
    static bool writeFileLine(FILE* pFp, const std::wstring& cszWriteData);

    // Process-heap blocks held in a caller-owned slot. heapAllock releases what
    // the slot held and stores a zero-filled block (size 0 gives an empty one);
    // heapFree releases it and nulls the slot.
    static bool heapAllock(uint32_t uSize, void** ppBlock);
    static bool heapFree(void** ppBlock);
    // Typed slots (ACLs, descriptors): the slot is checked before it is read.
    template <typename T> static bool heapAllock(uint32_t uSize, T** ppBlock) {
        if (!ppBlock)
            return false;
        void* block = *ppBlock;
        const bool ok = heapAllock(uSize, &block);
        *ppBlock = static_cast<T*>(block);
        return ok;
    }
    template <typename T> static bool heapFree(T** ppBlock) {
        if (!ppBlock)
            return false;
        void* block = *ppBlock;
        const bool ok = heapFree(&block);
        *ppBlock = static_cast<T*>(block);
        return ok;
    }

    // Targets and searches.
    static bool isDrive(const std::wstring& szTarget); // "C:" or "C:\" of an existing drive
    static bool isDirectoryOrDrive(const std::wstring& szTarget, DWORD dwAttributes);
    // Starts a search into findData/hFind; for a drive makes none and leaves both.
    static bool findFirstFile(const std::wstring& szTarget, WIN32_FIND_DATAW& findData,
                              HANDLE& hFind);
    // bIsFile false: is it a directory or drive; true: is it a file.
    static bool checkTargetType(const std::wstring& szTarget, bool bIsFile);
    static bool getFirstFileName(const std::wstring& szTarget, std::wstring& fileName);
    // Appends every file below cszSearchDir, depth first, in the system's order.
    static bool findFiles(const std::wstring& cszSearchDir, std::vector<std::wstring>& fileList);
    // True when at least one file was appended at this level.
    static bool findNextFiles(HANDLE chNextFile, const WIN32_FIND_DATAW& firstFound,
                              const std::wstring& szFolder, std::vector<std::wstring>& fileList);

    // Strings.
    static std::wstring joinPath(const std::wstring& szFolder, const std::wstring& szName);
    // In the C runtime's current locale; empty on failure.
    static std::wstring multiByteToWideChar(const std::string& cszMulti);
    static std::string wideCharToMultiByte(const std::wstring& cszWide);
    static bool convertCase(bool bToUpper, std::wstring& szTarget);

    // Accounts, groups and the host.
    static bool isUserExist(const std::wstring& szUserName);
    static bool isGroupExist(const std::wstring& szGroupName);
    // The SID of an account in a heap block (slot released first); dwSidSize goes
    // in as the size to try first and comes out as the SID's length (0 on failure).
    static bool getAccountSid(const std::wstring& szAccountName, PSID* ppSid, DWORD& dwSidSize);
    static bool getAccountSid(const std::wstring& szAccountName, PSID* ppSid);
    static bool getComputerSid(PSID* lpComputerSID, DWORD& dwSidSize);
    static bool getComputerFqdn(std::wstring& szName);
    static bool getHostName(std::string& szName);
};
