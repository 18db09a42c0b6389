// What tqzep-stack tells the operator when it cannot do what it was asked:
// the file, folder or object it is about, the error in words and the next
// step. The texts of each failure sit together here.
#pragma once

#include <windows.h>

#include <string>

#include "tools/common/stack_options.h"

// "C:\ProgramData\...\Core\Data\zep_status.bin" as this process's
// ALLUSERSPROFILE gives it ("%ALLUSERSPROFILE%\..." when it is unset).
std::wstring areaFilePath();

// "error 0x00000005 (access denied)".
std::wstring errorWords(DWORD error);

// One line on standard error: "tqzep-stack: <text>".
void printStackError(const std::wstring& text);
// The first line of the last text printStackError printed, empty before
// the first: what the service tells the event log when it could not start
// (it has no standard error anyone reads).
std::wstring lastStackError();

// One line on standard output, written at once.
void printStackLine(const std::wstring& line);

// Why the creation of the status area failed with `error`.
void reportCreationFailure(DWORD error, const StackOptions& options);
