// The creator's hold on the backing file: opened so that no other handle can
// write it until the stack's own rights are on it, its bytes kept until the
// area is ready, and put back when the creation fails.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "shm/area_path.h"

struct BackingFileHold {
    tq::CheckedFile file;       // the checked file, until it moves to the attachment
    bool shared_writes = false; // opened shared for writing (a trusted mapping is alive)
    std::vector<uint8_t> saved; // an existing file's bytes, once it is emptied
    bool emptied = false;
};

// The backing file (OPEN_ALWAYS, a new one made with security), checked and
// shared for reading only: a handle that another process keeps open for
// writing, or a writable view it keeps, makes the open fail, and while it is
// held no other handle can be opened for writing. The one exception is a
// trusted mapping of the file that is still alive (a tool attached across a
// restart of the stack keeps the old stack's mapping, whose file is open for
// writing): then the file is opened shared for writing as well. Failures and
// refusals are reported under fn.
bool hold_backing_file(const char* fn, const AreaLocation& where, SECURITY_ATTRIBUTES* security,
                       BackingFileHold& hold);

// After the grant, which bars other accounts from writing: the same file
// opened again shared for writing too, as the stack's other processes open
// it to attach writable. The name cannot have moved (its folders are pinned);
// a different file found under it is refused.
bool share_backing_file_for_writers(const char* fn, const AreaLocation& where,
                                    BackingFileHold& hold);

// Keeps file's bytes in hold, then empties file (one another process keeps
// mapped cannot be: it is used as it is, and the defaults overwrite it).
bool save_and_empty_backing_file(const char* fn, HANDLE file, BackingFileHold& hold);

// The backing file at the area's size, which the lock of all records covers.
// A mapping made anew sizes it; one taken over or a file used as it was may
// have left it otherwise. A longer file that another process keeps mapped
// cannot be cut: the area is its first bytes, and the lock of all records
// spans the whole file.
bool fit_backing_file(const char* fn, HANDLE file);

// After a failed creation: an existing file gets its bytes back through
// file; one this creation made is removed (file closed first by the caller:
// pass null) while its folders are still pinned.
void restore_backing_file(const char* fn, const AreaLocation& where, HANDLE file,
                          const BackingFileHold& hold);
