// tqzep-stack --install-files: the files an installed stack has, written
// where the library reads them, so that a trial machine answers `tqzepctl
// revision` and `tqzepctl config` as an installed one does.
#pragma once

// Writes each file that is missing, never over one that is there, and says
// which it wrote and which it kept. Returns the exit status: 0, or 1 when a
// file could not be written.
int installProductFiles();
