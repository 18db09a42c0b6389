#include "log/log_mgr_wrapper.h"

CTQLUMOLogMgrWrapper::CTQLUMOLogMgrWrapper() = default;
CTQLUMOLogMgrWrapper::~CTQLUMOLogMgrWrapper() = default;

bool CTQLUMOLogMgrWrapper::report(const wchar_t*, const wchar_t*, int, uint64_t, uint16_t,
                                  const wchar_t*, ...) {
    return false;
}

CTQLUMOLogMgrWrapper* processLogMgrWrapper() {
    static CTQLUMOLogMgrWrapper* instance = new CTQLUMOLogMgrWrapper();
    return instance;
}
