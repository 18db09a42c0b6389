// Replacing a file so that a reader sees the old contents or the new ones,
// never a part: what a collector that reads the file at any moment needs.
// It often runs as SYSTEM into a folder that other accounts may rename, so
// everything after the folder is opened goes through handles.
#pragma once

#include <string>

namespace tqzepctl {

// Whether path names a folder now (a target that is refused before anything
// is read or written).
bool names_folder(const std::wstring& path);

// Opens the folder of `path` once, checks that it is the folder the path
// names (no link on the way), and holds it, so it cannot be renamed or
// swapped until the end. In it: a new temporary file, written, given the old
// file's DACL and attributes through its handle, then renamed over the old
// file relative to the held folder. On failure nothing of its own is left,
// `path` is as it was, and `error` says why in words, naming the file or
// folder.
bool replace_file(const std::wstring& path, const std::string& bytes, std::string& error);

} // namespace tqzepctl
