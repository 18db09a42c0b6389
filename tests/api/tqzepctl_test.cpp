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

TEST_F(Tqzepctl, FailuresPrintCodeNameAndStep) {
    struct Case {
        const char* what;
        std::wstring args;
        std::string line;
    };
    const Case cases[] = {
        {"no data folder", L"dump", "error 0x00000003 (path not found) at step 1"},
        {"no revision file", L"revision", "error 0x00000002 (No such file or directory) at step 5"},
        {"no configuration", L"config get",
         "error 0x20000105 (configuration file missing) at step 12"},
        {"domain above 62", L"config set 63 1", "error 0x2047FF04 (domain above 62) at step 9"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err, c.line + "\n") << c.what;
    }
    createFolders(sandbox.dataFolder());
    ToolRun r = run(L"read 0");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error 0x00000002 (file not found) at step 1\n");

    writeArea(defaultArea());
    {
        PeerLock holder(expected::kLockOne, 4);
        ToolRun locked = run(L"read 4");
        EXPECT_EQ(locked.exitCode, 1);
        EXPECT_EQ(locked.err, "error 0x00000021 (lock violation (record locked)) at step 3\n");
        holder.release();
    }
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr); // restored with the sandbox
    ToolRun unset = run(L"read 4");
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_EQ(unset.err, "error 0x000000CB (environment variable not found) at step 1\n");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", L"ProgramData");
    ToolRun relative = run(L"read 4");
    EXPECT_EQ(relative.exitCode, 1);
    EXPECT_EQ(relative.err, "error 0x000000A1 (not an absolute path) at step 1\n");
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
    EXPECT_EQ(r.err, "record 5: error 0x2000000E (corrupted record) at step 3\n");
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
    struct Case {
        std::wstring args;
        long exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {L"read 64 --format hex", 0, "0x0001\n", ""},
        {L"read 64 --format bool", 0, "true\n", ""},
        {L"read 64", 0, "1\n", ""},
        {L"read 0 --format dump", 0, "01000000\n", ""},
        {L"read 64 --format dec,hex --format bool", 0, "1\n0x0001\ntrue\n", ""},
        {L"read 64 --format hex,dec,hex", 0, "0x0001\n1\n", ""},
        // Numbers as a person writes them: leading zeros stay decimal.
        {L"read 010", 0, "10\n", ""},
        {L"read 08", 0, "8\n", ""},
        {L"read 0x10", 0, "16\n", ""},
        {L"read 0X0a", 0, "10\n", ""},
        {L"read 4 --size 08 --format dump", 1, "", "error 0x20000108 (size mismatch) at step 3\n"},
        // A block is no number: its dump unless another rendering is asked.
        {L"read 69", 0, blockDump, ""},
        {L"read 69 --format dec", 0, "\n", ""},
        {L"read 69 --format dump", 0, blockDump, ""},
        {L"read 4 --size 8", 1, "", "error 0x20000108 (size mismatch) at step 3\n"},
        {L"read 200", 1, "", "error 0x20000016 (invalid argument) at step 3\n"},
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
