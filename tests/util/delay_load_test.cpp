// The system DLLs loaded on first use: each scenario in a fresh helper
// process (this test executable has long loaded them), and the DLL's
// delay-import table read as a Windows program reads it.
#include <windows.h>

#include <delayimp.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "util/delay_load.h"

using namespace tqtest;

namespace {

class DelayLoad : public SandboxTest {
  protected:
    long run(const std::wstring& scenario) {
        ChildProcess helper(siblingProgram(L"delay_load_helper.exe"), scenario);
        return helper.started() ? helper.wait(60000) : -2;
    }
};

// DLL name as the table spells it ("USER32.dll") -> its functions in table
// order ("#<n>" for one imported by ordinal). Empty when the directory is.
std::map<std::string, std::vector<std::string>> delayImportsOf(const BYTE* base) {
    std::map<std::string, std::vector<std::string>> imports;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.VirtualAddress == 0)
        return imports;
    for (const auto* descriptor =
             reinterpret_cast<const ImgDelayDescr*>(base + directory.VirtualAddress);
         descriptor->rvaDLLName != 0; ++descriptor) {
        std::vector<std::string>& functions =
            imports[reinterpret_cast<const char*>(base + descriptor->rvaDLLName)];
        for (const auto* thunk =
                 reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + descriptor->rvaINT);
             thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)) {
                functions.push_back("#" + std::to_string(IMAGE_ORDINAL64(thunk->u1.Ordinal)));
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                base + static_cast<DWORD>(thunk->u1.AddressOfData));
            functions.emplace_back(reinterpret_cast<const char*>(byName->Name));
        }
    }
    return imports;
}

// The delay imports of a binary mapped as an image (no code of it runs).
std::map<std::string, std::vector<std::string>> delayImports(const std::wstring& binary) {
    HMODULE mapped = LoadLibraryExW(binary.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    EXPECT_NE(mapped, nullptr) << GetLastError();
    if (mapped == nullptr)
        return {};
    // The handle of a module mapped as a resource has its low bits set.
    const auto* base =
        reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~ULONG_PTR{3});
    std::map<std::string, std::vector<std::string>> imports = delayImportsOf(base);
    FreeLibrary(mapped);
    return imports;
}

} // namespace

TEST_F(DelayLoad, EachDllIsLoadedByTheFirstCallThatNeedsItAndNoEarlier) {
    EXPECT_EQ(run(L"first-use"), 0);
}

TEST_F(DelayLoad, ADllThatCannotBeLoadedGivesEachCallItsOwnFailure) {
    EXPECT_EQ(run(L"load-fails"), 0);
}

TEST_F(DelayLoad, AFunctionTheDllLacksGivesTheCallItsOwnFailure) {
    EXPECT_EQ(run(L"function-missing"), 0);
}

// A function without a stand-in would raise the helper's exception when its
// DLL cannot be had. The DLL's table also shows the directory that the build
// enters in the header is what a Windows reader finds.
TEST(DelayLoadTable, EveryDelayImportOfTheDllHasAStandIn) {
    const std::map<std::string, std::vector<std::string>> imports =
        delayImports(siblingProgram(L"TQZEPManagerLib.dll"));
    ASSERT_FALSE(imports.empty());
    for (const auto& [dll, functions] : imports) {
        EXPECT_FALSE(functions.empty()) << dll;
        for (const std::string& function : functions)
            EXPECT_TRUE(tq::has_delay_load_stand_in(function.c_str())) << dll << ": " << function;
    }
    EXPECT_EQ(imports.count("USER32.dll"), 1u);
    EXPECT_EQ(imports.count("NETAPI32.dll"), 1u);
    EXPECT_FALSE(tq::has_delay_load_stand_in("CreateFileW"));
}
