// The folders the product makes while one of these lives, each with the DACL
// it is made with. Wine keeps no DACL of a folder's own (it derives one from
// the Unix mode bits), so the folder creation of util/path_identity.h is
// replaced: each folder is still made, and its descriptor recorded.
#pragma once

#include <string>
#include <vector>

namespace tqtest {

struct CreatedFolder {
    std::wstring path;
    bool isProtected = false;      // SE_DACL_PROTECTED
    std::vector<std::string> aces; // "FLAGS MASK SID": "3 0x001F01FF S-1-5-18"
};

class FolderCreations {
  public:
    FolderCreations();  // installs the recording creation
    ~FolderCreations(); // restores the real one
    FolderCreations(const FolderCreations&) = delete;
    FolderCreations& operator=(const FolderCreations&) = delete;

    std::vector<CreatedFolder> folders() const;
};

} // namespace tqtest
