// metrics --output: the file a collector reads at any moment, replaced whole
// (util/file_replace.h), and why it was not, in the operator's words.
#pragma once

#include <string>

namespace tqzepctl {

// Replaces the file at path by bytes. On failure `path` is as it was,
// nothing of the tool's is left, and `error` says why in words, naming the
// file or folder.
bool write_output_file(const std::wstring& path, const std::string& bytes, std::string& error);

} // namespace tqzepctl
