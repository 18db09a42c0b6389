// Starts the log manager on demand and takes wide-character reports.
#pragma once

#include <cstdarg>
#include <cstdint>

class CTQLUMOLogMgrWrapper {
  public:
    // Makes sure the log manager is started; the outcome is not kept.
    CTQLUMOLogMgrWrapper();
    // Stops a logger that is not stopped. The process-wide instance is never
    // destroyed, so only instances of a caller's own stop logging here.
    virtual ~CTQLUMOLogMgrWrapper();
    CTQLUMOLogMgrWrapper(const CTQLUMOLogMgrWrapper&) = delete;
    CTQLUMOLogMgrWrapper& operator=(const CTQLUMOLogMgrWrapper&) = delete;

    // Starts a stopped logger, formats the wide message (the C runtime's
    // wide printf rules: %s and %ls both take a wide string), converts the
    // texts to narrow ones in the current locale and reports them through
    // log_report, then asks for a flush. True when log_report took it.
    // Note the order: code before level (log_report has level first).
    // To report a text as it stands, pass it as the argument of L"%ls".
    bool report(const wchar_t* file, const wchar_t* function, int line, uint64_t code,
                uint16_t level, const wchar_t* format, ...);
    bool vreport(const wchar_t* file, const wchar_t* function, int line, uint64_t code,
                 uint16_t level, const wchar_t* format, va_list args);
};

// The process-wide instance: made at load (or on first use), never destroyed.
CTQLUMOLogMgrWrapper* processLogMgrWrapper();
