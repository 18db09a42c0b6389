// A file the install step writes (Revision.txt, TqzepCore.cfg) where none is:
// below base through plain folders only, each made when missing and held
// pinned from its check until the file has its name in the last of them, so
// that nothing a user plants or swaps in between is followed and no folder
// swapped in receives the file.
#pragma once

#include <windows.h>

#include <string>

#include "util/file_replace.h"
#include "util/path_identity.h"

namespace tqtools {

struct ProductFileOutcome {
    tq::PathVerdict folders = tq::PathVerdict::kQueryFailed; // kPlain once the chain is held
    DWORD folder_error = 0;                                  // why the chain is not held
    tq::ReplaceOutcome made;                                 // the file, in the held folder
};

// Creates path (below base) with contents, written whole under another name
// first; a file that has the name already is kept (made.step kNameTaken).
ProductFileOutcome create_product_file(const std::wstring& base, const std::wstring& path,
                                       const std::string& contents);

} // namespace tqtools
