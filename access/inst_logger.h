// The installer log of the access-control and installation utilities.
//
// Own mode: each entry at or above the output threshold becomes a time-stamped,
// tagged line in a UTF-8 file; while no file is open the entry is shown in a
// message box instead. Forward mode: every entry goes to the library's log
// through CTQLUMOLogMgrWrapper::report. The process-wide instance starts in own
// mode without a file; forward mode, once set, stays.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "access/inst_log_level.h"

class CInstLogger {
  public:
    using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

    CInstLogger() = default;
    virtual ~CInstLogger(); // writes the end banner, closes the file
    CInstLogger(const CInstLogger&) = delete;
    CInstLogger& operator=(const CInstLogger&) = delete;

    // Opens szFileName for own mode (appending, UTF-8). The second form sets the
    // output threshold first, whatever happens next. A failure shows a "Fail" box.
    bool open(const wchar_t* szFileName);
    bool open(const wchar_t* szFileName, uint32_t uOutputLevel);

    // Formats one entry (wprintf rules) and writes or forwards it. A null file,
    // function or format drops the entry. Keeps the thread's last-error value.
    void writeLog(uint32_t uLevel, const wchar_t* szFile, uint32_t uLine, const wchar_t* szFunction,
                  const wchar_t* szFormat, ...);
    // Writes or forwards one finished entry text.
    void writeEntry(uint32_t uLevel, const wchar_t* szFile, uint32_t uLine,
                    const wchar_t* szFunction, std::wstring text);

    // Switches to forward mode for good; returns true.
    bool forwardToLogManager();
    bool isForwarding() const { return forward_.load(); }

    // Closes the own-mode file (if any) without a banner; mode and threshold stay.
    bool close();
    uint32_t outputThreshold() const { return outputThreshold_; }
    void setOutputThreshold(uint32_t uOutputLevel) { outputThreshold_ = uOutputLevel; }

    // The process-wide instance: created at load (or first use), never destroyed.
    static CInstLogger* getInstance();

    // Opens a UTF-8 text stream into *ppFp, closing what the slot held first.
    // szMode is a C-runtime mode such as "a+" or "r"; ",ccs=UTF-8" is added.
    static bool openFilePointer(const wchar_t* szFileName, FILE** ppFp, const wchar_t* szMode);
    static bool closeFilePointer(FILE** ppFp);
    // "[0x<code>] : <system text>" on one line.
    static std::wstring getErrorMessage(uint32_t uCode);

    // Every message box of the installer log goes through this one function,
    // MessageBoxW by default. Tests replace it to see what would be shown
    // without blocking (Wine has no display in CI). Returns the previous one.
    static MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function);

  private:
    FILE* stream_ = nullptr;
    uint32_t outputThreshold_ = inst_log::kError;
    std::atomic<bool> forward_{false};
};

// Writes one entry through the process-wide instance with the calling file's
// kInstLogSource, the source line and an empty function name.
#define INST_LOG(level, ...)                                                                       \
    CInstLogger::getInstance()->writeLog((level), kInstLogSource, __LINE__, L"", __VA_ARGS__)
