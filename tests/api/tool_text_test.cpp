// The tools' text outside a console: one encoding, UTF-8, from all three, so
// a path with letters beyond ASCII comes out the same from each.
#include <gtest/gtest.h>

#include <algorithm>

#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using ToolText = TqzepctlTest;

bool keepReading(const std::string&) {
    return true;
}

bool hasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> shown = lines(text);
    return std::find(shown.begin(), shown.end(), line) != shown.end();
}

TEST_F(ToolText, NonAsciiPathsAreUtf8InAPipeAndInAFile) {
    // "é" is in the ANSI code page, "中" is not: tqzepctl, whose texts pass
    // through the code page (the library's narrow interface), is given "é"
    // only; the two others take their paths as wide text.
    const std::wstring profile = sandbox.root() + L"\\profil \u00E9";
    const std::wstring programFiles = sandbox.root() + L"\\programmes \u00E9\u4E2D";
    createFolders(profile);
    createFolders(programFiles);
    ASSERT_TRUE(SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", programFiles.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramW6432", programFiles.c_str()));
    const std::string root = narrow(sandbox.root());
    const std::string shownProfile = root + "\\profil \xC3\xA9";
    const std::string lumo = "\\Tessaly\\IA\\Quilon\\platform\\LumoIPSoftStack";
    const std::string config = shownProfile + lumo + "\\LumoIPMng\\Config\\TqzepCore.cfg";
    const std::string revision =
        root + "\\programmes \xC3\xA9\xE4\xB8\xAD" + lumo + "\\Common\\Install\\Revision.txt";

    ToolRun stack = runPiped(L"--install-files", keepReading, siblingProgram(L"tqzep-stack.exe"));
    EXPECT_EQ(stack.exitCode, 0) << stack.err;
    EXPECT_EQ(stack.out, "product folders ready below " + shownProfile + "\nwrote " + revision +
                             "\nwrote " + config + "\n");

    ToolRun mkarea =
        run(L"\"" + profile + L"\" \"" + programFiles + L"\"", siblingProgram(L"tqzep-mkarea.exe"));
    EXPECT_EQ(mkarea.exitCode, 0) << mkarea.err;
    // The data folder is spelled with a capital P.
    EXPECT_EQ(mkarea.out, "wrote " + shownProfile +
                              "\\Tessaly\\IA\\Quilon\\Platform\\LumoIPSoftStack\\Core\\Data\\"
                              "zep_status.bin\nwrote " +
                              revision + "\nwrote " + config + "\n");

    const std::string configLine = "configuration:  Dom=1 Stn=10 in " + config;
    ToolRun piped = runPiped(L"status", keepReading);
    EXPECT_TRUE(hasLine(piped.out, configLine)) << piped.out;
    ToolRun inFile = run(L"status");
    EXPECT_TRUE(hasLine(inFile.out, configLine)) << inFile.out;
    // Errors too: the file named in a message on standard error.
    writeFileText(widen(root) + L"\\profil \u00E9" + widen(lumo) +
                      L"\\LumoIPMng\\Config\\TqzepCore.cfg",
                  "[LumoIP]\r\nDom=x\r\nStn=1\r\n");
    ToolRun notNumber = run(L"config get");
    EXPECT_EQ(notNumber.err, "Dom in [LumoIP] of " + config +
                                 " is not a number: x ('tqzepctl config set DOM STN' writes "
                                 "both); error 0x0000000D (invalid data) at step 8\n");
}

} // namespace
} // namespace tqtest
