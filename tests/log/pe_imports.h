// The DLLs a PE file names in its import tables, read from the file itself
// (not loaded), so a test can tell what the loader brings in with it.
#pragma once

#include <string>
#include <vector>

namespace tqtest {

struct PeImports {
    bool read = false;                // false when the file is no 64-bit PE image
    std::vector<std::string> atLoad;  // the import directory: loaded with the file
    std::vector<std::string> delayed; // the delay-load directory: loaded on first call
};

PeImports readPeImports(const std::wstring& path);

} // namespace tqtest
