// The install step's files (Revision.txt, TqzepCore.cfg) are made relative to
// the folders it holds: a folder swapped in between the folders' check and
// the file's name receives nothing, since no folder of the chain can be
// renamed away while it is held.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "install/product_files.h"
#include "support/sandbox.h"
#include "util/file_replace.h"

namespace tqtest {
namespace {

// What a user does between the check and the file's name: each folder of the
// chain renamed away and a folder of its own made in its place.
struct Swap {
    std::vector<std::wstring> folders; // the chain, top first
    std::vector<std::wstring> tried;   // the folders above a file being made
    std::vector<std::wstring> swapped; // those that could be renamed away
};
Swap* g_swap = nullptr;

// The folders of the chain above the temporary file (each file is made with
// its own chain held), each renamed away and replaced.
DWORD swapTheFolders(HANDLE temporary) {
    wchar_t path[1024] = L"";
    GetFinalPathNameByHandleW(temporary, path, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const std::wstring where = std::wstring(path).substr(4); // past "\\?\"
    for (const std::wstring& folder : g_swap->folders) {
        if (CompareStringOrdinal(where.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                 static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL)
            continue;
        g_swap->tried.push_back(folder);
        if (MoveFileExW(folder.c_str(), (folder + L"-moved").c_str(), 0)) {
            g_swap->swapped.push_back(folder);
            CreateDirectoryW(folder.c_str(), nullptr);
        }
    }
    return 0;
}

class ProductFile : public SandboxTest {
  protected:
    ProductFile() { g_swap = &swap; }
    ~ProductFile() override {
        tq::set_replace_before_rename(nullptr);
        g_swap = nullptr;
    }
    Swap swap;
};

TEST_F(ProductFile, AFolderSwappedInBeforeTheFileHasItsNameReceivesNothing) {
    tq::ProductFilesPlace place;
    place.programFiles = sandbox.root() + L"\\Program Files";
    place.profile = sandbox.allUsersProfile();
    createFolders(place.programFiles);
    const std::wstring install =
        place.programFiles + L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\Common\\Install";
    const std::wstring config =
        place.profile + L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\LumoIPMng\\Config";
    swap.folders = {place.programFiles + L"\\Tessaly", install, config};
    tq::set_replace_before_rename(&swapTheFolders);
    std::vector<tq::ProductFileResult> results;
    const bool ok = tq::install_product_files_at(place, "R1.00.00T20240101", nullptr, results);
    tq::set_replace_before_rename(nullptr);
    EXPECT_TRUE(ok);
    ASSERT_EQ(results.size(), 2u);
    for (const tq::ProductFileResult& result : results)
        EXPECT_EQ(result.outcome, tq::FileOutcome::kWritten) << narrow(result.path);
    EXPECT_EQ(swap.tried, swap.folders) << "each file's folders, tried while it was made";
    EXPECT_EQ(swap.swapped, std::vector<std::wstring>{}) << "a held folder was renamed away";
    std::vector<uint8_t> bytes = readFileBytes(install + L"\\Revision.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "R1.00.00T20240101\r\n");
    bytes = readFileBytes(config + L"\\TqzepCore.cfg");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[LumoIP]\r\nDom=1\r\nStn=1\r\n");
    for (const std::wstring& folder : swap.folders)
        EXPECT_FALSE(fileExists(folder + L"-moved")) << narrow(folder);
}

} // namespace
} // namespace tqtest
