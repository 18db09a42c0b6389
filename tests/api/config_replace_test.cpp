// SetTqzecConfigInformation rewrites TqzepCore.cfg as a whole new file put
// in the old one's place: stopped at any point, the file is the old one,
// byte for byte. Wine keeps no DACL a write could fail on and nothing can
// stop a process between its write and its rename on demand, so both come
// through the replacement's seams, and the export is called here through the
// static library, in this process.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "TQZEPManagerLib.h"
#include "support/file_dacl.h"
#include "support/links.h"
#include "support/log_files.h"
#include "support/sandbox.h"
#include "util/file_replace.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

// What the replacement did on its way: the DACLs it wrote (SDDL) and the
// files the folder held just before the rename; the DACL write and the
// rename failed with the errors given (0: done as the system does it).
struct Seen {
    std::wstring folder;
    DWORD daclFailure = 0;
    DWORD renameFailure = 0;
    std::vector<std::wstring> dacls;
    std::vector<std::wstring> filesBeforeRename;
};
Seen* g_seen = nullptr;

BOOL WINAPI watchedDaclWrite(HANDLE file, SECURITY_INFORMATION information,
                             PSECURITY_DESCRIPTOR descriptor) {
    g_seen->dacls.push_back(daclSddl(descriptor));
    if (g_seen->daclFailure != 0) {
        SetLastError(g_seen->daclFailure);
        return FALSE;
    }
    return SetKernelObjectSecurity(file, information, descriptor);
}

DWORD watchedRename(HANDLE) {
    g_seen->filesBeforeRename = filesIn(g_seen->folder);
    return g_seen->renameFailure;
}

class ConfigReplace : public SandboxTest {
  protected:
    ConfigReplace() {
        g_seen = &seen;
        previousWrite = tq::set_replace_dacl_write(watchedDaclWrite);
        previousHook = tq::set_replace_before_rename(watchedRename);
    }
    ~ConfigReplace() override {
        tq::set_replace_dacl_write(previousWrite);
        tq::set_replace_before_rename(previousHook);
        g_seen = nullptr;
    }
    void watch(DWORD daclFailure, DWORD renameFailure) {
        seen = Seen{};
        seen.folder = folder;
        seen.daclFailure = daclFailure;
        seen.renameFailure = renameFailure;
    }

    const std::wstring folder =
        sandbox.allUsersProfile() +
        L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\LumoIPMng\\Config";
    const std::wstring config = folder + L"\\TqzepCore.cfg";
    Seen seen;
    tq::DaclWrite previousWrite = nullptr;
    tq::BeforeRename previousHook = nullptr;
};

TEST_F(ConfigReplace, AnInterruptedRewriteLeavesTheOldFileByteForByte) {
    const struct {
        const char* what;
        DWORD daclFailure, renameFailure;
        uint64_t error;
    } cases[] = {
        {"the disk full once the new file is written", 0, 112, 112},
        {"the old file's DACL refused on the new file", 5, 0, 5},
    };
    const std::string old = "; the stack's\r\n[Other]\r\nKeep=1\r\n[LumoIP]\r\nDom=3\r\nStn=4\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileText(config, old);
        const FileSnapshot before = snapshotFile(config);
        watch(c.daclFailure, c.renameFailure);
        const SoftLumoIpResult set = *SetTqzecConfigInformation(7, 8);
        EXPECT_EQ(set.error_code, c.error);
        EXPECT_EQ(set.step, 11);
        EXPECT_EQ(seen.dacls.size(), 1u);
        EXPECT_EQ(snapshotFile(config), before);
        const std::vector<uint8_t> bytes = readFileBytes(config);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old);
        EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"TqzepCore.cfg"})
            << "no temporary file is left";
        char dom[8] = "u", stn[8] = "u";
        EXPECT_EQ(GetTqzecConfigInformation(dom, sizeof dom, stn, sizeof stn)->error_code, 0u);
        EXPECT_STREQ(dom, "3");
        EXPECT_STREQ(stn, "4");
    }
}

// The new file is complete beside the old one before it takes its name, and
// keeps the old one's DACL and attributes.
TEST_F(ConfigReplace, ARewriteKeepsTheFilesRightsAndAttributes) {
    writeFileText(config, "[LumoIP]\r\nDom=3\r\nStn=4\r\n");
    ASSERT_TRUE(SetFileAttributesW(config.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::wstring dacl = fileDaclSddl(config);
    watch(0, 0);
    const SoftLumoIpResult set = *SetTqzecConfigInformation(62, 4294967295u);
    EXPECT_EQ(set.error_code, 0u);
    EXPECT_EQ(set.step, 9);
    const std::vector<uint8_t> bytes = readFileBytes(config);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[LumoIP]\r\nDom=62\r\nStn=-1\r\n");
    ASSERT_EQ(seen.filesBeforeRename.size(), 2u);
    EXPECT_EQ(seen.filesBeforeRename[0], L"TqzepCore.cfg");
    EXPECT_EQ(seen.filesBeforeRename[1].rfind(L"tqz", 0), 0u) << narrow(seen.filesBeforeRename[1]);
    EXPECT_EQ(filesIn(folder), std::vector<std::wstring>{L"TqzepCore.cfg"});
    EXPECT_EQ(seen.dacls, std::vector<std::wstring>{dacl});
    EXPECT_EQ(fileDaclSddl(config), dacl);
    EXPECT_EQ(GetFileAttributesW(config.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0x2u);
    SetFileAttributesW(config.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
} // namespace tqtest
