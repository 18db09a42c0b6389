// CComUty: text files read and written line by line.
#include "access/com_uty.h"

#include <cwchar>

#include "access/inst_logger.h"

namespace {

constexpr wchar_t kInstLogSource[] = L"ComUty";
constexpr int kLineBufferChars = 1024; // fgetws reads at most 1023 characters

} // namespace

bool CComUty::openFile(const wchar_t* szFileName, FILE** ppFp, const std::wstring& szMode) {
    if (CInstLogger::openFilePointer(szFileName, ppFp, szMode.c_str()))
        return true;
    const DWORD error = GetLastError();
    INST_LOG(inst_log::kError, L"CInstLogger::openFilePointer(%ls) failed! [%ls]",
             szFileName ? szFileName : L"", CInstLogger::getErrorMessage(error).c_str());
    return false;
}

bool CComUty::closeFile(FILE** ppFp) {
    if (ppFp && CInstLogger::closeFilePointer(ppFp))
        return true;
    INST_LOG(inst_log::kError, L"CInstLogger::closeFilePointer() failed!");
    return false;
}

bool CComUty::readFileLine(FILE* pFp, std::wstring& line) {
    if (!pFp) {
        INST_LOG(inst_log::kError, L"pFp is nullptr");
        return false;
    }
    wchar_t buffer[kLineBufferChars + 1] = {};
    if (!fgetws(buffer, kLineBufferChars, pFp)) {
        const DWORD error = GetLastError();
        // At the end of the file this is no failure; the caller checks feof.
        const bool atEnd = feof(pFp) != 0;
        INST_LOG(atEnd ? inst_log::kInfo : inst_log::kError, L"_fgetts() failed [%ls]",
                 CInstLogger::getErrorMessage(error).c_str());
        return atEnd;
    }
    size_t length = wcslen(buffer);
    // A text stream has already turned CR LF into LF.
    if (length > 0 && buffer[length - 1] == L'\n')
        --length;
    line.assign(buffer, length);
    return true;
}

bool CComUty::writeFileLine(FILE* pFp, const std::wstring& cszWriteData) {
    if (!pFp) {
        INST_LOG(inst_log::kError, L"pFp is nullptr, write [%ls] failed", cszWriteData.c_str());
        return false;
    }
    if (cszWriteData.empty()) {
        INST_LOG(inst_log::kError, L"cszWriteData is empty");
        return false;
    }
    std::wstring text = cszWriteData;
    if (text.back() != L'\n')
        text += L'\n';
    if (fwrite(text.data(), sizeof(wchar_t), text.size(), pFp) < text.size()) {
        INST_LOG(inst_log::kError, L"file write error [%ls]", text.c_str());
        return false;
    }
    return true;
}
