// GetTqzecConfigInformation and SetTqzecConfigInformation through the real DLL.
#include <gtest/gtest.h>

#include <string>

#include "dll_fixture.h"
#include "support/current_folder.h"
#include "support/expected_names.h"
#include "support/links.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

// Files are written and read back as raw bytes, so the tests compare line ends and key order
// exactly.
class ConfigExports : public DllTest {
  protected:
    void writeConfig(const std::string& text) { writeFileText(configFile(), text); }
    std::string configText() const {
        std::vector<uint8_t> bytes = readFileBytes(configFile());
        return std::string(bytes.begin(), bytes.end());
    }
    // Reads both keys with large buffers.
    Outcome get(std::string& dom, std::string& stn) {
        // Both buffers start empty, so a get that fails before copying yields empty strings and
        // not uninitialised memory.
        char d[64] = "", s[64] = "";
        Outcome o = outcome(dll.getConfig(d, sizeof d, s, sizeof s));
        dom = d;
        stn = s;
        return o;
    }
};

const char kConfig[] = "[LumoIP]\r\nDom=123\r\nStn=45\r\n";

TEST_F(ConfigExports, GetCutsValuesToTheBuffers) {
    writeConfig(kConfig);
    struct Case {
        uint64_t domSize, stnSize;
        const char *dom, *stn;
    };
    // A size counts the terminating null. With 3 bytes "123" is cut to "12", while "45" just fits;
    // with 4 bytes "123" fits too. A cut value is still a success, with error code 0, so the
    // caller gets no hint of it.
    const Case cases[] = {{64, 64, "123", "45"}, {3, 3, "12", "45"}, {4, 3, "123", "45"}};
    for (const Case& c : cases) {
        char dom[64], stn[64];
        EXPECT_EQ(outcome(dll.getConfig(dom, c.domSize, stn, c.stnSize)), (Outcome{0, 0, 8}));
        EXPECT_STREQ(dom, c.dom) << c.domSize;
        EXPECT_STREQ(stn, c.stn) << c.stnSize;
    }
}

// The file is valid, so only the arguments can cause these failures. Size 2 is refused and size 3,
// as the test above shows, is accepted. Both buffers are checked before either is filled: a bad
// second buffer leaves the first one untouched as well.
TEST_F(ConfigExports, GetRefusesMissingOrSmallBuffers) {
    writeConfig(kConfig);
    char dom[8] = "u", stn[8] = "u";
    EXPECT_EQ(outcome(dll.getConfig(nullptr, 8, stn, 8)), (Outcome{0, expected::kNoBuffer, 8}));
    EXPECT_EQ(outcome(dll.getConfig(dom, 8, nullptr, 8)), (Outcome{0, expected::kNoBuffer, 8}));
    EXPECT_EQ(outcome(dll.getConfig(dom, 2, stn, 8)), (Outcome{0, expected::kBufferTooSmall, 8}));
    EXPECT_EQ(outcome(dll.getConfig(dom, 8, stn, 2)), (Outcome{0, expected::kBufferTooSmall, 8}));
    EXPECT_STREQ(dom, "u");
    EXPECT_STREQ(stn, "u");
}

// Dom is read and copied before Stn is looked up, so a failure at Stn leaves the new Dom in the
// caller's buffer. Callers must go by the error code, not by what the buffers hold. An empty value
// counts as a missing key.
TEST_F(ConfigExports, GetStopsAtAKeyItCannotRead) {
    struct Case {
        const char* what;
        const char* file;
        const char* domAfter;
    };
    const Case cases[] = {
        {"Dom missing", "[LumoIP]\r\nStn=45\r\n", "u"},
        {"Dom empty", "[LumoIP]\r\nDom=\r\nStn=45\r\n", "u"},
        {"section missing", "[Other]\r\nDom=1\r\nStn=2\r\n", "u"},
        {"Stn missing: Dom already copied", "[LumoIP]\r\nDom=7\r\n", "7"},
    };
    for (const Case& c : cases) {
        writeConfig(c.file);
        char dom[8] = "u", stn[8] = "u";
        EXPECT_EQ(outcome(dll.getConfig(dom, sizeof dom, stn, sizeof stn)),
                  (Outcome{0, ERROR_FILE_NOT_FOUND, expected::kStepKeyNotRead}))
            << c.what;
        EXPECT_STREQ(dom, c.domAfter) << c.what;
        EXPECT_STREQ(stn, "u") << c.what;
    }
}

// What the stack reads is the file: its text after each write, the other
// section and the key order kept.
TEST_F(ConfigExports, SetWritesBothKeysAsSignedDecimals) {
    writeConfig("[Other]\r\nKeep=1\r\n[LumoIP]\r\nDom=1\r\nStn=2\r\n");
    struct Case {
        uint32_t dom, stn;
        const char *domText, *stnText;
    };
    // The arguments are unsigned, but the text is that of the same 32 bits as a signed number:
    // 4294967295 - 2^32 = -1, and 2147483648, which is 2^31, becomes -2147483648.
    const Case cases[] = {{62, 1, "62", "1"},
                          {0, 0, "0", "0"},
                          {1, 4294967295u, "1", "-1"},
                          {5, 2147483648u, "5", "-2147483648"}};
    // The file is not reset between the cases, so each write replaces the values of the one
    // before, shorter or longer: Stn goes from "-1" to "-2147483648".
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(dll.setConfig(c.dom, c.stn)), (Outcome{0, 0, expected::kStepSetConfig}))
            << c.dom << "/" << c.stn;
        // Comparing the whole text also catches a key that was appended a second time instead of
        // replaced in place.
        EXPECT_EQ(configText(), std::string("[Other]\r\nKeep=1\r\n[LumoIP]\r\nDom=") + c.domText +
                                    "\r\nStn=" + c.stnText + "\r\n");
        std::string dom, stn;
        EXPECT_EQ(get(dom, stn), (Outcome{0, 0, expected::kStepGetConfig}));
        EXPECT_EQ(dom, c.domText);
        EXPECT_EQ(stn, c.stnText);
    }
}

// Missing keys go to the end of the section, Dom before Stn, and the key already there stays as it
// was.
TEST_F(ConfigExports, SetAddsMissingKeysToTheSection) {
    writeConfig("[LumoIP]\r\nOther=3\r\n");
    EXPECT_EQ(outcome(dll.setConfig(7, 8)), (Outcome{0, 0, expected::kStepSetConfig}));
    EXPECT_EQ(configText(), "[LumoIP]\r\nOther=3\r\nDom=7\r\nStn=8\r\n");
}

TEST_F(ConfigExports, SetRefusesADomainAbove62AndWritesNothing) {
    writeConfig(kConfig);
    // 63 is the first value refused, as 62 is written in the test above. 4294967295 would be -1 as
    // a signed number, and is refused too: the limit holds for the unsigned value, and for Dom
    // only, since Stn takes that same number.
    for (uint32_t dom : {63u, 4294967295u}) {
        EXPECT_EQ(outcome(dll.setConfig(dom, 1)), (Outcome{0, expected::kDomainAbove62, 9})) << dom;
        EXPECT_EQ(configText(), kConfig);
    }
}

TEST_F(ConfigExports, SetReportsAFileItCannotWrite) {
    writeConfig(kConfig);
    {
        // Held without sharing, the file cannot be opened to be written.
        tq::UniqueFile held(CreateFileW(configFile().c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without the handle the write would succeed, and the test would fail for the wrong
        // reason.
        ASSERT_TRUE(held);
        EXPECT_EQ(outcome(dll.setConfig(1, 2)),
                  (Outcome{0, ERROR_SHARING_VIOLATION, expected::kStepKeyNotWritten}));
    }
    // Read after the block has closed the handle, as its share mode of 0 would keep this read out
    // as well.
    EXPECT_EQ(configText(), kConfig);
}

// A set must not create the file, nor the folder it would lie in: both are checked after the two
// calls.
TEST_F(ConfigExports, MissingFileIsNeverCreated) {
    char dom[8], stn[8];
    EXPECT_EQ(outcome(dll.getConfig(dom, sizeof dom, stn, sizeof stn)),
              (Outcome{0, expected::kConfigFileMissing, expected::kStepConfigFileMissing}));
    EXPECT_EQ(outcome(dll.setConfig(1, 2)),
              (Outcome{0, expected::kConfigFileMissing, expected::kStepConfigFileMissing}));
    EXPECT_FALSE(fileExists(configFile()));
    EXPECT_FALSE(fileExists(folderOf(configFile())));
}

TEST_F(ConfigExports, AllUsersProfileNotUsable) {
    // A usable file is in place, so the variable alone can be the cause of the failures. The last
    // check shows that none of the set calls reached that file.
    writeConfig(kConfig);
    for (const UnusableVariable& c : unusableVariables()) {
        apply(c, L"ALLUSERSPROFILE");
        char dom[8] = "u", stn[8] = "u";
        EXPECT_EQ(outcome(dll.getConfig(dom, sizeof dom, stn, sizeof stn)),
                  (Outcome{0, c.code, expected::kStepEnvironmentNotRead}))
            << c.what;
        EXPECT_STREQ(dom, "u");
        EXPECT_EQ(outcome(dll.setConfig(1, 2)),
                  (Outcome{0, c.code, expected::kStepEnvironmentNotRead}))
            << c.what;
    }
    EXPECT_EQ(configText(), kConfig);
}

// A relative ALLUSERSPROFILE names no file of the installed stack, even when
// the current folder holds one at that relative path: it is neither read nor
// written.
TEST_F(ConfigExports, RelativeProfileTouchesNoFileBelowTheCurrentFolder) {
    CurrentFolder current(sandbox.root() + L"\\current");
    // The decoy lies exactly where the relative value would lead if it were resolved against the
    // current folder, and holds valid keys, so a wrong read would succeed and show 9.
    const std::wstring decoy =
        current.path() + L"\\ProgramData" + expected::kStackConfigBelowProfile;
    writeFileText(decoy, "[LumoIP]\r\nDom=9\r\nStn=9\r\n");
    const FileSnapshot before = snapshotFile(decoy);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", L"ProgramData");
    char dom[8] = "u", stn[8] = "u";
    EXPECT_EQ(outcome(dll.getConfig(dom, sizeof dom, stn, sizeof stn)),
              (Outcome{0, 161, expected::kStepEnvironmentNotRead}));
    EXPECT_STREQ(dom, "u");
    EXPECT_EQ(outcome(dll.setConfig(1, 2)), (Outcome{0, 161, expected::kStepEnvironmentNotRead}));
    EXPECT_EQ(snapshotFile(decoy), before);
    // The decoy's own folder is still the only entry, so the refused calls left nothing new beside
    // it.
    EXPECT_EQ(current.entries(), std::vector<std::wstring>{L"ProgramData"});

    // Beside it, the sandbox's absolute profile still works.
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", sandbox.allUsersProfile().c_str());
    writeConfig(kConfig);
    EXPECT_EQ(outcome(dll.setConfig(1, 2)), (Outcome{0, 0, expected::kStepSetConfig}));
    EXPECT_NE(configText().find("Dom=1"), std::string::npos) << configText();
}

// The configuration file, or its folder, planted as a link or a second name
// of another file: neither export reads or writes the other file, nor
// returns its values.
TEST_F(ConfigExports, ALinkOrSecondNameIsNeitherReadNorWritten) {
    const std::wstring elsewhere = sandbox.root() + L"\\elsewhere";
    // The victim bears the configuration file's own name, because the third case links only the
    // folder: Config\TqzepCore.cfg then leads to this file.
    const std::wstring victim = elsewhere + L"\\TqzepCore.cfg";
    const std::wstring configFolder = folderOf(configFile());
    const struct {
        const char* what;
        void (*plant)(PlantedLinks&, const std::wstring& victim, const std::wstring& config);
    } plants[] = {
        {"the file a symbolic link",
         [](PlantedLinks& l, const std::wstring& v, const std::wstring& c) { l.symbolic(v, c); }},
        {"the file a second name",
         [](PlantedLinks&, const std::wstring& v, const std::wstring& c) { makeHardLink(v, c); }},
        {"the Config folder a symbolic link",
         [](PlantedLinks& l, const std::wstring& v, const std::wstring& c) {
             l.symbolic(folderOf(v), folderOf(c));
         }},
    };
    for (const auto& p : plants) {
        SCOPED_TRACE(p.what);
        // Each case starts without a Config folder. The second name is not made through
        // PlantedLinks, so this is where it goes before the next case.
        deleteTree(configFolder);
        // Only the parent is made here. A folder link has to take the place of Config itself,
        // while the cases that plant a file need a real Config folder, made further down.
        createFolders(folderOf(configFolder));
        writeFileText(victim, "; another program's\r\n[LumoIP]\r\nDom=9\r\nStn=99\r\n");
        const FileSnapshot before = snapshotFile(victim);
        {
            PlantedLinks links;
            // The word "folder" in the case's label picks the setup, so a new case that links the
            // folder must have it in its label, and one that plants a file must not.
            const bool folderLink = std::string(p.what).find("folder") != std::string::npos;
            if (!folderLink)
                createFolders(configFolder);
            // The Unix ln needs the folders' spelling on disk ("Platform").
            const std::wstring spelled =
                folderLink
                    ? spelledOnDisk(sandbox.allUsersProfile(), folderOf(configFolder)) +
                          L"\\Config\\TqzepCore.cfg"
                    : spelledOnDisk(sandbox.allUsersProfile(), configFolder) + L"\\TqzepCore.cfg";
            p.plant(links, victim, spelled);
            char dom[8] = "u", stn[8] = "u";
            // The step is the one for a missing file although something is there; the code
            // kNotPlainFile tells the two apart. The victim holds well-formed keys, so following
            // the link would give 9 and 99 instead of an error.
            EXPECT_EQ(outcome(dll.getConfig(dom, sizeof dom, stn, sizeof stn)),
                      (Outcome{0, expected::kNotPlainFile, expected::kStepConfigFileMissing}));
            EXPECT_STREQ(dom, "u");
            EXPECT_STREQ(stn, "u");
            EXPECT_EQ(outcome(dll.setConfig(1, 2)),
                      (Outcome{0, expected::kNotPlainFile, expected::kStepConfigFileMissing}));
            // Compared while the link is still in place, right after the set that would have
            // written through it.
            EXPECT_EQ(snapshotFile(victim), before);
        }
        deleteTree(elsewhere);
    }
    // Beside them, a plain file is read and written.
    deleteTree(configFolder);
    writeConfig(kConfig);
    EXPECT_EQ(outcome(dll.setConfig(1, 2)), (Outcome{0, 0, expected::kStepSetConfig}));
    EXPECT_EQ(configText(), "[LumoIP]\r\nDom=1\r\nStn=2\r\n");
}

} // namespace
} // namespace tqtest
