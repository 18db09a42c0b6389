// How the presence query opens the stack's process, replaceable by tests.
// On Windows a standard user may not open the process of a stack that runs
// as a LocalSystem service (ERROR_ACCESS_DENIED); under Wine every process
// can open every other one, so a test makes the open fail as a standard user
// meets it and sees the query answer from the system's process list.
// Nothing else replaces it.
#pragma once

#include <windows.h>

using StackProcessOpen = HANDLE (*)(DWORD access, DWORD process_id);

// Installs open (null: the default, OpenProcess without inheritance) and
// returns the one it replaces. Not for use while another thread queries.
StackProcessOpen set_stack_process_open(StackProcessOpen open);
