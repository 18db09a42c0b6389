// tqzep-stack --install-files: the install step (the product's folders with
// their owner and rights), then the files an installed stack has, written
// where the library reads them, so that a trial machine answers `tqzepctl
// revision` and `tqzepctl config` as an installed one does.
#pragma once

#include <vector>

#include "tools/common/stack_options.h"

// Makes or repairs the product's folders, the data folder granting the
// accounts given besides SYSTEM, Administrators and Users; then writes each
// file that is missing, never over one that is there, and says which it
// wrote and which it kept. Returns the exit status: 0, or 1 when a folder
// could not be made or repaired or a file could not be written.
int installProductFiles(const std::vector<StackAccount>& accounts);
