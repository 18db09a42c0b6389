// The product's layout: the folders below both roots, the file names, the
// names of the mappings and objects, and the stack's accounts. Every part of
// the product, the tools and the installer take them from here; the MSI
// template's accounts are read from the marked lines at configure time.
//
// Texts are narrow literal macros, so that a wide form is made from the same
// text at compile time (TQ_LAYOUT_WIDE) and nothing is written twice; the
// wide constants below are what most code uses.
#pragma once

#define TQ_LAYOUT_WIDEN_(text) L##text
#define TQ_LAYOUT_WIDE(text) TQ_LAYOUT_WIDEN_(text)

// The roots: the all-users profile folder holds the data, configuration and
// log folders, the program folder the revision file. The logger's own error
// log lies below a fixed base whatever the profile folder.
#define TQ_LAYOUT_PROFILE_VARIABLE "ALLUSERSPROFILE"
#define TQ_LAYOUT_PROGRAM_FILES_VARIABLE "ProgramFiles"
#define TQ_LAYOUT_ERROR_LOG_BASE "C:\\ProgramData"

// The folders from a root down to the stack's folder; both roots hold them.
#define TQ_LAYOUT_MAKER_FOLDER "\\Tessaly"
#define TQ_LAYOUT_DIVISION_FOLDER TQ_LAYOUT_MAKER_FOLDER "\\IA"
#define TQ_LAYOUT_LINE_FOLDER TQ_LAYOUT_DIVISION_FOLDER "\\Quilon"
#define TQ_LAYOUT_PLATFORM_FOLDER TQ_LAYOUT_LINE_FOLDER "\\Platform"
#define TQ_LAYOUT_STACK_NAME "\\LumoIPSoftStack"
#define TQ_LAYOUT_STACK_FOLDER TQ_LAYOUT_PLATFORM_FOLDER TQ_LAYOUT_STACK_NAME
// The revision and configuration exports write "platform" in lower case, as
// installed; the file system does not tell the two apart.
#define TQ_LAYOUT_STACK_FOLDER_LOWER TQ_LAYOUT_LINE_FOLDER "\\platform" TQ_LAYOUT_STACK_NAME

// The folders below the stack's folder.
#define TQ_LAYOUT_CORE_FOLDER "\\Core"
#define TQ_LAYOUT_DATA_FOLDER TQ_LAYOUT_CORE_FOLDER "\\Data"
#define TQ_LAYOUT_MNG_FOLDER "\\LumoIPMng"
#define TQ_LAYOUT_MNG_CONFIG_FOLDER TQ_LAYOUT_MNG_FOLDER "\\Config"
#define TQ_LAYOUT_COMMON_FOLDER "\\Common"
#define TQ_LAYOUT_COMMON_CONFIG_FOLDER TQ_LAYOUT_COMMON_FOLDER "\\Config"
#define TQ_LAYOUT_COMMON_LOG_FOLDER TQ_LAYOUT_COMMON_FOLDER "\\Log"
#define TQ_LAYOUT_COMMON_INSTALL_FOLDER TQ_LAYOUT_COMMON_FOLDER "\\Install"
#define TQ_LAYOUT_LOGGER_ERROR_FOLDER TQ_LAYOUT_COMMON_FOLDER "\\TQLUMOLogger"
// The library's logger; its files lie in a folder of this name below the log folder.
#define TQ_LAYOUT_LIBRARY_LOGGER "TQZEPManager"
#define TQ_LAYOUT_LIBRARY_LOG_FOLDER TQ_LAYOUT_COMMON_LOG_FOLDER "\\" TQ_LAYOUT_LIBRARY_LOGGER

// The file names.
#define TQ_LAYOUT_AREA_FILE "zep_status.bin"
#define TQ_LAYOUT_CLAIM_FILE "zep_stack.claim"
#define TQ_LAYOUT_STACK_RECORD_FILE "zep_stack.record"
#define TQ_LAYOUT_REVISION_FILE "Revision.txt"
#define TQ_LAYOUT_CONFIG_FILE "TqzepCore.cfg"
#define TQ_LAYOUT_LOGGER_SETTINGS_FILE "tqlumolog.cfg"
#define TQ_LAYOUT_LOGGER_ERROR_FILE "logger_error.log"
#define TQ_LAYOUT_LOGGER_ERROR_EARLIER_FILE "logger_error.1.log" // the error log past its size
// A log file is BASE_LOGGER_YYYYMMDDhhmmssmmm.log, BASE by default this.
#define TQ_LAYOUT_LOG_NAME_BASE "TQLUMOLog"
#define TQ_LAYOUT_LOG_NAME_SEPARATOR "_"
#define TQ_LAYOUT_LOG_EXTENSION "log"

// The mappings and objects.
#define TQ_LAYOUT_SHARED_MAPPING "Global\\lumo_shm_prvinfo"
#define TQ_LAYOUT_FALLBACK_MAPPING "Local\\lumo_shm_prvinfo_local"
#define TQ_LAYOUT_SIMULATOR_STOP_EVENT "Local\\tqzep-stack-stop"
// The simulator's stop notice is named after its stop event, with this after it.
#define TQ_LAYOUT_SIMULATOR_STOP_NOTICE_SUFFIX "-notice"
// The simulator's Windows service and the virtual account it runs as, whose
// SID the data folder grants.
#define TQ_LAYOUT_SIMULATOR_SERVICE "TqzepStack"
#define TQ_LAYOUT_SIMULATOR_SERVICE_ACCOUNT "NT SERVICE\\" TQ_LAYOUT_SIMULATOR_SERVICE

// The stack's own groups: the first may write the area, the second only read
// it. The lines marked "msi" are read by tools/msi/CMakeLists.txt.
#define TQ_LAYOUT_WRITER_GROUP "LMO_ZEP_MNGIF" /* msi: rw */
#define TQ_LAYOUT_READER_GROUP "LMO_ALL"       /* msi: r */

// The stack's accounts table: every account the area grants, in the order of
// its grants, with the rights set each gets (Write or Read: a table's user
// pastes it to the name of its own mask). X(name, set) per account.
#define TQ_LAYOUT_STACK_ACCOUNTS(X)                                                                \
    X("SYSTEM", Write)                                                                             \
    X("Administrators", Write)                                                                     \
    TQ_LAYOUT_STACK_GROUPS(X)                                                                      \
    X("Users", Read)
// The part of it that only an installed stack has: its own groups.
#define TQ_LAYOUT_STACK_GROUPS(X)                                                                  \
    X(TQ_LAYOUT_WRITER_GROUP, Write)                                                               \
    X(TQ_LAYOUT_READER_GROUP, Read)

namespace tq_layout {

// Whether an account of the accounts table with this rights set may write the area.
inline constexpr bool kWriteSetWrites = true;
inline constexpr bool kReadSetWrites = false;

inline constexpr wchar_t kProfileVariable[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_PROFILE_VARIABLE);
inline constexpr wchar_t kProgramFilesVariable[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_PROGRAM_FILES_VARIABLE);
inline constexpr wchar_t kErrorLogBase[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_ERROR_LOG_BASE);

// Below either root.
inline constexpr wchar_t kStackFolder[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_FOLDER);
// The status area's folder, with the separator its file name follows.
inline constexpr wchar_t kDataFolder[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_FOLDER TQ_LAYOUT_DATA_FOLDER "\\");
inline constexpr wchar_t kLoggerConfigFolder[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_FOLDER TQ_LAYOUT_COMMON_CONFIG_FOLDER);
inline constexpr wchar_t kLogFolder[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_FOLDER TQ_LAYOUT_COMMON_LOG_FOLDER);
inline constexpr wchar_t kLibraryLogFolder[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_FOLDER TQ_LAYOUT_LIBRARY_LOG_FOLDER);
// Below the program folder and the profile folder, as the exports read them.
inline constexpr char kRevisionRelativePath[] =
    TQ_LAYOUT_STACK_FOLDER_LOWER TQ_LAYOUT_COMMON_INSTALL_FOLDER "\\" TQ_LAYOUT_REVISION_FILE;
inline constexpr char kConfigRelativePath[] =
    TQ_LAYOUT_STACK_FOLDER_LOWER TQ_LAYOUT_MNG_CONFIG_FOLDER "\\" TQ_LAYOUT_CONFIG_FILE;
// The logger's error log, at a fixed path.
inline constexpr wchar_t kErrorLogFolder[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_ERROR_LOG_BASE TQ_LAYOUT_STACK_FOLDER TQ_LAYOUT_LOGGER_ERROR_FOLDER);

inline constexpr wchar_t kAreaFileName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_AREA_FILE);
inline constexpr wchar_t kClaimFileName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_CLAIM_FILE);
inline constexpr wchar_t kStackRecordFileName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_STACK_RECORD_FILE);
inline constexpr wchar_t kLoggerSettingsFileName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_LOGGER_SETTINGS_FILE);
inline constexpr wchar_t kLoggerErrorFileName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_LOGGER_ERROR_FILE);
inline constexpr wchar_t kLoggerErrorEarlierFileName[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_LOGGER_ERROR_EARLIER_FILE);
inline constexpr wchar_t kLogNameBase[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_LOG_NAME_BASE);
inline constexpr wchar_t kLogNameSeparator[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_LOG_NAME_SEPARATOR);
inline constexpr wchar_t kLogExtension[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_LOG_EXTENSION);
inline constexpr char kLibraryLogger[] = TQ_LAYOUT_LIBRARY_LOGGER;

inline constexpr wchar_t kSharedMappingName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_SHARED_MAPPING);
inline constexpr wchar_t kFallbackMappingName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_FALLBACK_MAPPING);
inline constexpr wchar_t kSimulatorStopEventName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_SIMULATOR_STOP_EVENT);
inline constexpr wchar_t kSimulatorStopNoticeSuffix[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_SIMULATOR_STOP_NOTICE_SUFFIX);
inline constexpr wchar_t kSimulatorServiceName[] = TQ_LAYOUT_WIDE(TQ_LAYOUT_SIMULATOR_SERVICE);
inline constexpr wchar_t kSimulatorServiceAccount[] =
    TQ_LAYOUT_WIDE(TQ_LAYOUT_SIMULATOR_SERVICE_ACCOUNT);

} // namespace tq_layout
