// The files and folders the library uses, built as the library builds them
// (its own folder constants, the same environment variables), so that a
// message names the very file the library tried.
#pragma once

#include <cstdint>
#include <string>

#include "layout/product_layout.h"

namespace tqzepctl {

// The base folders come from these variables.
inline constexpr char kProfileVariable[] = TQ_LAYOUT_PROFILE_VARIABLE;
inline constexpr char kProgramFilesVariable[] = TQ_LAYOUT_PROGRAM_FILES_VARIABLE;

// The variable's value; empty when it is unset or empty.
std::string variable_value(const char* variable);

// "<value>\rest", or "%VARIABLE%\rest" when the variable is not set, so the
// operator still sees which file is meant.
std::string area_file();     // ...\Core\Data\zep_status.bin
std::string revision_file(); // ...\Common\Install\Revision.txt under ProgramFiles
std::string config_file();   // ...\LumoIPMng\Config\TqzepCore.cfg
std::string log_folder();    // ...\Common\Log\TQZEPManager: this process's log files
// Why this process has no log folder (its ALLUSERSPROFILE is unset or not an
// absolute path); empty when it has one.
std::string no_log_folder_reason();
std::string logger_settings();  // ...\Common\Config\tqlumolog.cfg
std::string logger_error_log(); // the fixed C:\ProgramData\...\TQLUMOLogger\logger_error.log

// Notes whether the folders the two variables name exist, before the DLL
// is loaded (its logger makes folders below the profile folder).
void note_base_folders();

// What is wrong with a variable whose value the library refused: 203 unset,
// 161 not an absolute path, 122 or 206 too long for the file's path. A value
// that is not an absolute path, or names a folder that does not exist, is
// named whatever the code: a file looked for below it is not the product's.
// Empty when the variable is not the reason.
std::string variable_problem(const char* variable, uint64_t code, const std::string& file);

} // namespace tqzepctl
