// Replacing a file so that a reader sees the old contents or the new ones,
// never a part: what a collector that reads the file at any moment needs.
#pragma once

#include <string>

namespace tqzepctl {

// Writes `bytes` to a temporary file in the folder of `path`, then puts it
// in place in one step: over an existing file with ReplaceFileW, which keeps
// the rights and attributes an operator gave that file; a new file is moved
// into place. On failure removes the temporary file, leaves `path` as it
// was, and says why in `error`, naming the file or folder.
bool replace_file(const std::wstring& path, const std::string& bytes, std::string& error);

} // namespace tqzepctl
