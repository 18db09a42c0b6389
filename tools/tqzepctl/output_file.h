// metrics --output: the file a collector reads at any moment, replaced whole
// (util/file_replace.h), and why it was not, in the operator's words. Its
// folder is held from the read of the old file on, so the file read and the
// file replaced are the same.
#pragma once

#include <string>

#include "util/file_replace.h"

namespace tqzepctl {

class OutputFile {
  public:
    explicit OutputFile(const std::wstring& path);

    // The old file's text (at most `limit` bytes), read only from a plain
    // file with a trusted owner; empty when there is none or it is refused.
    std::string old_text(size_t limit);

    // Replaces the file by bytes. On failure the file is as it was, nothing
    // of the tool's is left, and `error` says why in words, naming the file
    // or folder.
    bool write(const std::string& bytes, std::string& error);

  private:
    tq::HeldFolder held_;
    tq::UniqueFile old_;
};

} // namespace tqzepctl
