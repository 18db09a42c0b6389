// The configuration exports use TqzepCore.cfg only when it, and every folder
// from the product's folder down, has a trusted owner. Wine cannot set a
// file's owner: owners come through the owner seam, so the exports are
// called here through the static library, in this process.
#include <gtest/gtest.h>

#include "TQZEPManagerLib.h"
#include "support/foreign_owner.h"
#include "support/links.h"
#include "support/sandbox.h"

namespace tqtest {
namespace {

class ConfigOwners : public SandboxTest {
  protected:
    std::wstring config() const {
        return sandbox.allUsersProfile() + L"\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Lumo"
                                           L"IPMng\\Config\\TqzepCore.cfg";
    }
};

TEST_F(ConfigOwners, AForeignOwnedFileOrFolderIsNeitherReadNorWritten) {
    const std::wstring tessaly = sandbox.allUsersProfile() + L"\\Tessaly";
    const struct {
        const char* what;
        std::wstring owned;
        const char* owner;
        bool used;
        const char* dacl = ""; // SDDL of its DACL; "" its own
    } cases[] = {
        {"the file a user's", config(), "S-1-5-21-1004336348-1177238915-682003330-1001", false},
        {"the Config folder LOCAL SERVICE's", folderOf(config()), "S-1-5-19", false},
        {"the top folder the Users group's", tessaly, "S-1-5-32-545", false},
        {"the file Administrators'", config(), "S-1-5-32-544", true},
        {"the top folder SYSTEM's", tessaly, "S-1-5-18", true},
        // A trusted owner's object that lets another account change it is theirs as much.
        {"the file SYSTEM's, everyone may write it", config(), "S-1-5-18", false,
         "D:(A;;FA;;;SY)(A;;FW;;;WD)"},
        {"the top folder SYSTEM's, Users may delete what it holds", tessaly, "S-1-5-18", false,
         "D:(A;OICI;FA;;;SY)(A;;0x40;;;BU)"},
        {"the top folder SYSTEM's, Users may add files to it", tessaly, "S-1-5-18", true,
         "D:(A;OICI;FA;;;SY)(A;;0x2;;;BU)"},
    };
    const std::string text = "[LumoIP]\r\nDom=9\r\nStn=99\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileText(config(), text);
        ForeignOwners owners;
        owners.grant(c.owned, c.owner, c.dacl);
        const FileSnapshot before = snapshotFile(config());
        char dom[8] = "u", stn[8] = "u";
        SoftLumoIpResult get = *GetTqzecConfigInformation(dom, sizeof dom, stn, sizeof stn);
        SoftLumoIpResult set = *SetTqzecConfigInformation(1, 2);
        if (c.used) {
            EXPECT_EQ(get.error_code, 0u);
            EXPECT_STREQ(dom, "9");
            EXPECT_EQ(set.error_code, 0u);
            std::vector<uint8_t> bytes = readFileBytes(config());
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[LumoIP]\r\nDom=1\r\nStn=2\r\n");
            continue;
        }
        EXPECT_EQ(get.error_code, 0x20000123u);
        EXPECT_EQ(get.step, 12);
        EXPECT_STREQ(dom, "u");
        EXPECT_STREQ(stn, "u");
        EXPECT_EQ(set.error_code, 0x20000123u);
        EXPECT_EQ(set.step, 12);
        EXPECT_EQ(snapshotFile(config()), before);
    }
}

} // namespace
} // namespace tqtest
