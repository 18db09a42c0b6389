// tqzepctl run as a child process against a sandbox area: what dump, read,
// revision and config print, and the format of its error lines.
#include <gtest/gtest.h>

#include "support/area_file.h"
#include "support/expected_codes.h"
#include "support/peer_lock.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using Tqzepctl = TqzepctlTest;
using Words = std::vector<std::string>;

// Every failure names the file, variable or record it is about, then its
// code, the code's name and the step.
TEST_F(Tqzepctl, FailuresNameWhatIsWrong) {
    const std::string area = narrow(sandbox.backingFile());
    const std::string revision = narrow(revisionFile(sandbox));
    const std::string config = narrow(configFile(sandbox));
    const std::string trial =
        " (is the stack installed? 'tqzep-stack --install-files' writes one for a trial); ";
    struct Case {
        const char* what;
        std::wstring args;
        std::string line;
    };
    const Case missing[] = {
        {"no data folder", L"dump",
         "status area not found: " + area +
             " (is the stack running?); error 0x00000003 (path not found) at step 1"},
        {"no revision file", L"revision",
         "revision file not found: " + revision + trial +
             "error 0x00000002 (file not found) at step 5"},
        {"no configuration", L"config get",
         "configuration file not found: " + config + trial +
             "error 0x20000105 (configuration file missing) at step 12"},
        {"no configuration to change", L"config set 1 1",
         "configuration file not found: " + config + trial +
             "error 0x20000105 (configuration file missing) at step 12"},
    };
    for (const Case& c : missing) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err, c.line + "\n") << c.what;
    }
    createFolders(sandbox.dataFolder());
    ToolRun r = run(L"read 0");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "status area not found: " + area +
                         " (is the stack running?); error 0x00000002 (file not found) at step 1\n");

    // A configuration file without one key or the other: the key and section named.
    const struct {
        const char* text;
        std::string line;
    } keys[] = {
        {"[LumoIP]\r\nDom=1\r\n",
         "Stn not found in [LumoIP] of " + config +
             " (missing or empty; 'tqzepctl config set DOM STN' writes both); error 0x00000002 "
             "(key not found) at step 10"},
        {"[LumoIP]\r\nStn=4\r\n",
         "Dom not found in [LumoIP] of " + config +
             " (missing or empty; 'tqzepctl config set DOM STN' writes both); error 0x00000002 "
             "(key not found) at step 10"},
        // A value that is no number: the key and the value, escapes made harmless.
        {"[LumoIP]\r\nDom=ab\x1b[31mc\r\nStn=1\r\n",
         "Dom in [LumoIP] of " + config +
             " is not a number: ab\\x1B[31mc ('tqzepctl config set DOM STN' writes both); error "
             "0x0000000D (invalid data) at step 8"},
    };
    for (const auto& k : keys) {
        writeFileText(configFile(sandbox), k.text);
        ToolRun get = run(L"config get");
        EXPECT_EQ(get.exitCode, 1) << k.text;
        EXPECT_EQ(get.err, k.line + "\n") << k.text;
    }

    writeArea(defaultArea());
    {
        PeerLock holder(expected::kLockOne, 4);
        ToolRun locked = run(L"read 4");
        EXPECT_EQ(locked.exitCode, 1);
        EXPECT_EQ(locked.err, "record 4 is locked by another process for longer than a read waits "
                              "(50 ms); try again; error 0x00000021 (lock violation (record "
                              "locked)) at step 3\n");
        holder.release();
    }
    // A backing file shorter than the area: its size, whatever the mapping's code.
    for (size_t size : {0u, 100u}) {
        writeArea(std::vector<uint8_t>(size, 0));
        const std::string start = "status area damaged: " + area + " is " + std::to_string(size) +
                                  " bytes where 1672 are needed (a stack that starts writes it "
                                  "anew); error 0x";
        for (const wchar_t* args : {L"read 4", L"dump", L"metrics"}) {
            ToolRun r = run(args);
            EXPECT_EQ(r.exitCode, 1) << narrow(args);
            EXPECT_EQ(r.err.rfind(start, 0), 0u) << narrow(args) << ": " << r.err;
        }
    }

    // A mistyped ALLUSERSPROFILE (a folder that does not exist) is named as
    // such. A fresh name each run: a logger that makes its folders below a
    // missing base would make it exist for the next one.
    int mistakes = 0;
    auto mistype = [&] {
        const std::wstring folder = sandbox.root() + L"\\nonexistent" + std::to_wstring(++mistakes);
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", folder.c_str()); // restored with the sandbox
        return "ALLUSERSPROFILE names " + narrow(folder) +
               ", which does not exist (is it mistyped?)";
    };
    const struct {
        std::wstring args;
        std::wstring program;
        size_t line;        // of standard output, or npos for standard error
        std::string before; // what comes before the naming
    } mistyped[] = {
        {L"read 4", siblingProgram(L"tqzepctl.exe"), std::string::npos, ""},
        {L"config get", siblingProgram(L"tqzepctl.exe"), std::string::npos, ""},
        {L"config set 1 1", siblingProgram(L"tqzepctl.exe"), std::string::npos, ""},
        {L"status", siblingProgram(L"tqzepctl.exe"), 5, "status area:    "},
        {L"--ticks 1", siblingProgram(L"tqzep-stack.exe"), std::string::npos,
         "tqzep-stack: status area not created: "},
    };
    for (const auto& c : mistyped) {
        const std::string named = mistype();
        ToolRun r = run(c.args, c.program);
        const std::string text = c.line == std::string::npos ? r.err : lines(r.out).at(c.line);
        EXPECT_EQ(text.rfind(c.before + named + "; error 0x", 0), 0u)
            << narrow(c.args) << ": " << text;
        EXPECT_NE(r.exitCode, 0) << narrow(c.args);
    }

    // Unset variables are named.
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr); // restored with the sandbox
    ToolRun unset = run(L"read 4");
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_EQ(unset.err,
              "ALLUSERSPROFILE is not set; error 0x000000CB (environment variable not found) at "
              "step 1\n");
    ToolRun unsetConfig = run(L"config get");
    EXPECT_EQ(unsetConfig.err, "ALLUSERSPROFILE is not set; error 0x000000CB (environment "
                               "variable not found) at step 7\n");
    EXPECT_EQ(lines(run(L"status").out).back(),
              "log folder:     none: ALLUSERSPROFILE is not set (this process does not log)");
    SetEnvironmentVariableW(L"ProgramW6432", nullptr); // a 64-bit child's ProgramFiles
    SetEnvironmentVariableW(L"ProgramFiles", nullptr);
    ToolRun unsetRevision = run(L"revision");
    EXPECT_EQ(unsetRevision.err, "ProgramFiles is not set; error 0x000000CB (environment "
                                 "variable not found) at step 7\n");

    // Relative values are named as such, whichever code the library gives.
    const std::string mustBe = " (it must start with a drive letter and a backslash, or be a "
                               "\\\\server\\share path); error 0x";
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", L"Data");
    SetEnvironmentVariableW(L"ProgramW6432", L"Programs");
    const struct {
        std::wstring args;
        std::string start;
        const char* step; // the end of the line
    } relative[] = {
        {L"read 4", "ALLUSERSPROFILE is not an absolute path: Data", ") at step 1\n"},
        {L"config get", "ALLUSERSPROFILE is not an absolute path: Data", ") at step "},
        {L"revision", "ProgramFiles is not an absolute path: Programs", ") at step "},
    };
    for (const auto& c : relative) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << narrow(c.args);
        EXPECT_EQ(r.err.rfind(c.start + mustBe, 0), 0u) << narrow(c.args) << ": " << r.err;
        EXPECT_NE(r.err.find(c.step), std::string::npos) << narrow(c.args) << ": " << r.err;
    }
    EXPECT_EQ(lines(run(L"status").out).back(),
              "log folder:     none: ALLUSERSPROFILE is not an absolute path: Data" +
                  mustBe.substr(0, mustBe.size() - 10) + " (this process does not log)");
}

TEST_F(Tqzepctl, DumpShowsEveryRecord) {
    std::vector<uint8_t> area = defaultArea();
    setPayload64(area, 1, 256);
    setPayload32(area, 10, 0xFFFFFFFF);
    std::vector<uint8_t> block(128, 0xAB);
    setPayload(area, 69, block);
    writeArea(area);

    ToolRun r = run(L"dump");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 129u) << r.out; // heading and 128 records
    EXPECT_EQ(words(rows[0]), (Words{"record", "size", "decimal", "hexadecimal"}));
    EXPECT_EQ(words(rows[1]), (Words{"0", "4", "1", "0x0001"}));
    EXPECT_EQ(words(rows[2]), (Words{"1", "8", "256", "0x100"}));
    EXPECT_EQ(words(rows[11]), (Words{"10", "4", "-1", "0xffffffff"}));
    std::string dump;
    for (int i = 0; i < 128; ++i)
        dump += "ab";
    EXPECT_EQ(words(rows[70]), (Words{"69", "128", "-", dump}));
    EXPECT_EQ(words(rows[128]), (Words{"127", "4", "0", "0x0000"}));
}

TEST_F(Tqzepctl, DumpGoesOnPastACorruptedRecord) {
    std::vector<uint8_t> area = defaultArea();
    area[recordOffset(5)] = 0; // header identifier
    writeArea(area);
    ToolRun r = run(L"dump");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "record 5 is damaged: its header or tail does not check; error 0x2000000E "
                     "(corrupted record) at step 3\nnote: the stack is stopped; these are the "
                     "last values it left in " +
                         narrow(sandbox.backingFile()) + "\n");
    std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 129u);
    EXPECT_EQ(words(rows[6]), (Words{"5", "4", "-", "-"}));
    EXPECT_EQ(words(rows[7]), (Words{"6", "4", "0", "0x0000"}));
}

TEST_F(Tqzepctl, ReadOneRecord) {
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, 1);
    setPayload32(area, 8, 8);
    setPayload32(area, 10, 10);
    setPayload32(area, 16, 16);
    std::vector<uint8_t> block(128, 0);
    block[0] = 0x01;
    block[127] = 0xfe;
    setPayload(area, 69, block);
    writeArea(area);
    const std::string blockDump = "01" + std::string(252, '0') + "fe\n";
    // The file says running (1) and no stack holds it: each value shown is
    // followed by a line on standard error saying whose it is.
    const std::string gone =
        "note: the stack is gone without stopping (its process ended without recording a stop); "
        "these are the last values it left in " +
        narrow(sandbox.backingFile()) + "\n";
    const std::string sizeMismatch =
        "record 4 is 4 bytes, not 8 (--size); error 0x20000108 (size mismatch) at step 3\n";
    struct Case {
        std::wstring args;
        long exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {L"read 64 --format hex", 0, "0x0001\n", gone},
        {L"read 64 --format=hex", 0, "0x0001\n", gone},
        {L"read 64 --format bool", 0, "true\n", gone},
        {L"read 64", 0, "1\n", gone},
        {L"read 0 --format dump", 0, "01000000\n", gone},
        // Several renderings are labelled, each once, in the order first asked.
        {L"read 64 --format dec,hex --format bool", 0, "dec: 1\nhex: 0x0001\nbool: true\n", gone},
        {L"read 64 --format hex,dec,hex", 0, "hex: 0x0001\ndec: 1\n", gone},
        // Numbers as a person writes them: leading zeros stay decimal.
        {L"read 010", 0, "10\n", gone},
        {L"read 08", 0, "8\n", gone},
        {L"read 0x10", 0, "16\n", gone},
        {L"read 0X0a", 0, "10\n", gone},
        {L"read 127", 0, "0\n", gone},
        // A block is no number: its dump unless another rendering is asked
        // (one it cannot have is a wrong command line).
        {L"read 69", 0, blockDump, gone},
        {L"read 69 --format dump", 0, blockDump, gone},
        // A size that is not the record's names the record's.
        {L"read 4 --size 8", 1, "", sizeMismatch},
        {L"read 4 --size=8 --format dump", 1, "", sizeMismatch},
        {L"read 69 --size 4", 1, "",
         "record 69 is 128 bytes, not 4 (--size); error 0x20000108 (size mismatch) at step 3\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << narrow(c.args) << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << narrow(c.args);
        EXPECT_EQ(r.err, c.err) << narrow(c.args);
    }
}

TEST_F(Tqzepctl, RevisionAndConfiguration) {
    writeFileText(revisionFile(sandbox), "R2.00.01T20240101\n");
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=1\r\nStn=10\r\n");
    EXPECT_EQ(run(L"revision").out, "R2.00.01\n");
    EXPECT_EQ(run(L"config get").out, "Dom=1\nStn=10\n");
    ToolRun set = run(L"config set 5 4294967295");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(run(L"config get").out, "Dom=5\nStn=-1\n");
    // The station as the file shows it is taken back: the same value.
    ToolRun negative = run(L"config set 62 -2147483648");
    EXPECT_EQ(negative.exitCode, 0) << negative.err;
    EXPECT_EQ(run(L"config get").out, "Dom=62\nStn=-2147483648\n");
    ToolRun asShown = run(L"config set 0 -1");
    EXPECT_EQ(asShown.exitCode, 0) << asShown.err;
    EXPECT_EQ(run(L"config get").out, "Dom=0\nStn=-1\n");

    // Control characters from the files reach the terminal escaped, so an
    // escape sequence planted in them does nothing there.
    writeFileText(revisionFile(sandbox), "R1\x1b]0;owned\x07\x1b[2J.00T2024\n");
    EXPECT_EQ(run(L"revision").out, "R1\\x1B]0;owned\\x07\\x1B[2J.00\n");
    EXPECT_EQ(lines(run(L"status").out).at(3), "revision:       R1\\x1B]0;owned\\x07\\x1B[2J.00");
}

TEST_F(Tqzepctl, ConfigNumbersWithLeadingZerosAreDecimal) {
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=1\r\nStn=10\r\n");
    ToolRun set = run(L"config set 010 0x10");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    std::vector<uint8_t> bytes = readFileBytes(configFile(sandbox));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Dom=10\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Stn=16\r\n"), std::string::npos) << text;
}

} // namespace
} // namespace tqtest
