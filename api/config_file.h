// TqzepCore.cfg as the configuration exports use it: only the plain file at
// its path (no link on the way, no second name) whose owner, and every
// folder's from the product's folder down, is trusted (util/owner_trust.h).
// The folders stay pinned and the file open while it is read or written,
// through the handle that was checked, so nothing can be swapped in between.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "api/product_paths.h"
#include "util/path_identity.h"

namespace tqzep_api {

class ConfigFile {
  public:
    // Opens the configuration file at path (built on ALLUSERSPROFILE), for
    // reading or also for writing (then shared for reading only, so no other
    // writer comes between the read and the replacement). 0 on success, else the
    // error code with its step in step: TQZEP_ERR_CONFIG_FILE_MISSING,
    // TQZEP_ERR_NOT_PLAIN_FILE or TQZEP_ERR_UNTRUSTED_OWNER at
    // TQZEP_STEP_CONFIG_FILE_MISSING, or the open's own error at
    // failed_open_step.
    uint64_t open(const char (&path)[kProductPathSize], bool write, int32_t failed_open_step,
                  int32_t& step);
    // The whole file (0), or the system's error.
    DWORD read(std::string& bytes) const;
    // Replaces the whole file by bytes (0), or the system's error: a new
    // file with the old one's DACL and attributes, renamed over it in its
    // pinned folder (util/file_replace.h), so that the file is at every
    // moment the old one or the new one, whole. The file is let go on return.
    DWORD write(const std::string& bytes);

  private:
    tq::PinnedFolders folders_;
    tq::CheckedFile file_;
    std::wstring name_; // the file's name in the last pinned folder
};

} // namespace tqzep_api
