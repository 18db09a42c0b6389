// The running stack's claim and its process record, on the creator's side.
#pragma once

#include "shm/lumoShmAccessPrvInfo.h"

// Takes the claim: an exclusive lock on the claim file beside the backing
// file, which only SYSTEM, Administrators and this process's account may
// open, held until release_stack_claim or the end of the process. 1, or 0
// reported under fn: kShmErrStackRunning when another stack holds the claim,
// kShmErrNotPlainFile or kShmErrUntrustedOwner for a claim file that is
// refused, or the system's error.
int take_stack_claim(const char* fn);

// Publishes this process as the stack that holds the area (whose backing
// file is g_shm.shm_file) in the record file beside the claim, readable by
// the accounts of the mapping's table (writers may write it), and held until
// release_stack_claim. A record that cannot be made (a file under its name
// that the owner rule refuses, one held open by another process) is reported
// as a warning under fn and stops nothing: tools then see no stack.
void publish_stack_process(const char* fn, const SetDaclTbl* accounts);

// Withdraws the record and lets go of the claim; nothing when neither is held.
void release_stack_claim();
