// The install step's files (Revision.txt, TqzepCore.cfg) are made relative to
// the folders it holds: a folder swapped in between the folders' check and
// the file's name receives nothing, since no folder of the chain can be
// renamed away while it is held.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/sandbox.h"
#include "tools/common/product_file.h"
#include "util/file_replace.h"

namespace tqtest {
namespace {

// What a user does between the check and the file's name: each folder of the
// chain renamed away and a folder of its own made in its place.
struct Swap {
    std::vector<std::wstring> folders; // the chain, top first
    std::vector<std::wstring> swapped; // the folders that could be renamed away
};
Swap* g_swap = nullptr;

DWORD swapTheFolders(HANDLE) {
    for (const std::wstring& folder : g_swap->folders)
        if (MoveFileExW(folder.c_str(), (folder + L"-moved").c_str(), 0)) {
            g_swap->swapped.push_back(folder);
            CreateDirectoryW(folder.c_str(), nullptr);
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
    const std::wstring base = sandbox.root() + L"\\Program Files";
    createFolders(base);
    const std::wstring install = base + L"\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack\\Common"
                                        L"\\Install";
    swap.folders = {base + L"\\Tessaly", install};
    tq::set_replace_before_rename(&swapTheFolders);
    const tqtools::ProductFileOutcome outcome =
        tqtools::create_product_file(base, install + L"\\Revision.txt", "R1.00.00T20240101\r\n");
    tq::set_replace_before_rename(nullptr);
    EXPECT_EQ(outcome.folders, tq::PathVerdict::kPlain);
    EXPECT_EQ(outcome.made.step, tq::ReplaceStep::kDone);
    EXPECT_EQ(swap.swapped, std::vector<std::wstring>{}) << "a held folder was renamed away";
    std::vector<uint8_t> bytes = readFileBytes(install + L"\\Revision.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "R1.00.00T20240101\r\n");
    EXPECT_FALSE(fileExists(base + L"\\Tessaly-moved"));
    EXPECT_FALSE(fileExists(install + L"-moved"));

    // Let go, the same folder can be swapped: the next file goes into the
    // folder then at the path, made and checked anew, and the swapped-in one
    // holds only what was made in it.
    swap.folders = {install};
    swapTheFolders(nullptr);
    ASSERT_EQ(swap.swapped, std::vector<std::wstring>{install});
    const tqtools::ProductFileOutcome again =
        tqtools::create_product_file(base, install + L"\\Revision.txt", "R2\r\n");
    EXPECT_EQ(again.made.step, tq::ReplaceStep::kDone);
    EXPECT_TRUE(fileExists(install + L"-moved\\Revision.txt"))
        << "the first file moved with its folder";
    bytes = readFileBytes(install + L"\\Revision.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "R2\r\n");
}

} // namespace
} // namespace tqtest
