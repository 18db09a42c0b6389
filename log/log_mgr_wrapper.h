// Starts the log manager on demand and takes wide-character reports.
#pragma once

#include <cstdint>

class CTQLUMOLogMgrWrapper {
public:
    CTQLUMOLogMgrWrapper();
    virtual ~CTQLUMOLogMgrWrapper();
    CTQLUMOLogMgrWrapper(const CTQLUMOLogMgrWrapper&) = delete;
    CTQLUMOLogMgrWrapper& operator=(const CTQLUMOLogMgrWrapper&) = delete;

    // Note the order: code before level (log_report has level first).
    bool report(const wchar_t* file, const wchar_t* function, int line, uint64_t code,
                uint16_t level, const wchar_t* format, ...);
};

// The process-wide instance: made at load (or on first use), never destroyed.
CTQLUMOLogMgrWrapper* processLogMgrWrapper();
