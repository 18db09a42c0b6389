// Process-wide objects created when the DLL is loaded (DLL only, never in
// the static library, so a test executable starts logging only when it asks).

#include "util/inst_logger.h" // [util] installer log
// [util] The installer log's process-wide instance, created before the log manager wrapper.
[[maybe_unused]] static CInstLogger* const gInstallerLog = CInstLogger::getInstance();
