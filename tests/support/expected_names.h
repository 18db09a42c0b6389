// Names and paths that the stack's other programs and the installed product
// rely on, written out here once so that every test checks the library
// against them instead of against its own constants.
#pragma once

namespace tqtest {
namespace expected {

// Status area: folder below ALLUSERSPROFILE (with its trailing backslash),
// backing file, and the two mapping names.
inline constexpr wchar_t kDataFolderBelowProfile[] =
    L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\";
inline constexpr wchar_t kBackingFileName[] = L"zep_status.bin";
inline constexpr wchar_t kSharedMappingName[] = L"Global\\lumo_shm_prvinfo";
inline constexpr wchar_t kFallbackMappingName[] = L"Local\\lumo_shm_prvinfo_local";

// Logger: its folder below ALLUSERSPROFILE, the logger's own folder in it,
// the name stem of its files and its configuration file.
inline constexpr wchar_t kLogFolderBelowProfile[] =
    L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Log";
inline constexpr wchar_t kLoggerFolderName[] = L"TQZEPManager";
inline constexpr wchar_t kLogFileNameBase[] = L"TQLUMOLog_TQZEPManager";
inline constexpr wchar_t kLoggerConfigFolderBelowProfile[] =
    L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\Config";
inline constexpr wchar_t kLoggerConfigFileName[] = L"tqlumolog.cfg";
// The logger's own error log: a fixed folder, not below ALLUSERSPROFILE, in
// the product's folder kErrorLogParent.
inline constexpr wchar_t kErrorLogParent[] =
    L"C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common";
inline constexpr wchar_t kErrorLogPath[] =
    L"C:\\ProgramData\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Common\\TQLUMOLogger\\"
    L"logger_error.log";

// The stack's configuration (below ALLUSERSPROFILE) and the product revision
// (below ProgramFiles): both with a lower-case "platform", as installed.
inline constexpr wchar_t kStackConfigBelowProfile[] =
    L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\LumoIPMng\\Config\\TqzepCore.cfg";
inline constexpr wchar_t kRevisionBelowProgramFiles[] =
    L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\Common\\Install\\Revision.txt";

} // namespace expected
} // namespace tqtest
