// tqzepctl --json: every command prints one strict JSON object on one line,
// with the values, sizes and failures (code, name, step) it stands for.
#include <gtest/gtest.h>

#include "json_check.h"
#include "support/area_file.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using TqzepctlJson = TqzepctlTest;
using Keys = std::vector<std::string>;

// The one line of output, parsed; the test fails when it is not exactly that.
Json jsonLine(const ToolRun& r) {
    std::vector<std::string> rows = lines(r.out);
    EXPECT_EQ(rows.size(), 1u) << r.out;
    Json value;
    std::string error;
    EXPECT_TRUE(!rows.empty() && parseJson(rows[0], value, error)) << error << "\n" << r.out;
    EXPECT_EQ(value.kind, Json::Object) << r.out;
    return value;
}

TEST(JsonCheck, RefusesWhatIsNotStrictJson) {
    const char* refused[] = {"",           "{",         "{\"a\":1,}",  "[1,]",
                             "{\"a\":01}", "{'a':1}",   "{\"a\":1}x",  "{\"a\":1,\"a\":2}",
                             "\"\t\"",     "\"\\x41\"", "\"\\ud800\"", "{\"a\" 1}",
                             "tru",        "\"\xC3\"",  "-",           "1.",
                             "NaN"};
    for (const char* text : refused) {
        Json value;
        std::string error;
        EXPECT_FALSE(parseJson(text, value, error)) << text;
    }
    Json value;
    std::string error;
    ASSERT_TRUE(parseJson(" {\"a\":[1,-2.5e3,true,null],\"b\":\"\\u00e9\\\"\\\\\"} ", value, error))
        << error;
    EXPECT_EQ(value["a"][1].text, "-2.5e3");
    EXPECT_EQ(value["b"].text, "\xC3\xA9\"\\");
}

TEST_F(TqzepctlJson, ReadGivesEachRenderingAsked) {
    std::vector<uint8_t> area = defaultArea();
    setPayload64(area, 1, 256);
    setPayload(area, 69, std::vector<uint8_t>(128, 0xAB));
    writeArea(area);

    Json one = jsonLine(run(L"read 1 --format dec,hex,bool,dump --json"));
    EXPECT_EQ(one.keys(), (Keys{"command", "ok", "record", "size", "value"}));
    EXPECT_EQ(one["command"].text, "read");
    EXPECT_TRUE(one["ok"].boolean);
    EXPECT_EQ(one["record"].asUint(), 1u);
    EXPECT_EQ(one["size"].asUint(), 8u);
    EXPECT_EQ(one["value"].keys(), (Keys{"dec", "hex", "bool", "dump"}));
    EXPECT_EQ(one["value"]["dec"].text, "256");
    EXPECT_EQ(one["value"]["hex"].text, "0x100");
    EXPECT_EQ(one["value"]["bool"].text, "false");
    EXPECT_EQ(one["value"]["dump"].text, "0001000000000000");

    // A rendering asked for twice is given once, so every name is unique.
    Json twice = jsonLine(run(L"read 1 --format dec,hex --format dec --json"));
    EXPECT_EQ(twice["value"].keys(), (Keys{"dec", "hex"}));
    EXPECT_EQ(twice["value"]["dec"].text, "256");

    Json block = jsonLine(run(L"read 69 --json"));
    EXPECT_EQ(block["size"].asUint(), 128u);
    EXPECT_EQ(block["value"].keys(), (Keys{"dump"}));
    std::string dump;
    for (int i = 0; i < 128; ++i)
        dump += "ab";
    EXPECT_EQ(block["value"]["dump"].text, dump);

    ToolRun mismatch = run(L"read 4 --size 8 --json");
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_EQ(mismatch.err, "") << "the failure is in the JSON";
    Json failed = jsonLine(mismatch);
    EXPECT_EQ(failed.keys(), (Keys{"command", "ok", "record", "size", "error"}));
    EXPECT_FALSE(failed["ok"].boolean);
    EXPECT_EQ(failed["record"].asUint(), 4u);
    EXPECT_EQ(failed["size"].asUint(), 8u);
    expectError(failed["error"], 536871176, "0x20000108", "size mismatch", 3);
}

TEST_F(TqzepctlJson, DumpListsEveryRecordAndItsFailures) {
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 10, 0xFFFFFFFF);
    area[recordOffset(5)] = 0; // header identifier
    writeArea(area);

    ToolRun r = run(L"dump --json");
    EXPECT_EQ(r.exitCode, 1);
    Json dump = jsonLine(r);
    EXPECT_EQ(dump.keys(), (Keys{"command", "ok", "records"}));
    EXPECT_EQ(dump["command"].text, "dump");
    EXPECT_FALSE(dump["ok"].boolean);
    const Json& records = dump["records"];
    ASSERT_EQ(records.items.size(), 128u);
    for (size_t n = 0; n < 128; ++n)
        EXPECT_EQ(records[n]["record"].asUint(), n);
    EXPECT_EQ(records[10]["size"].asUint(), 4u);
    EXPECT_EQ(records[10]["value"]["dec"].text, "-1");
    EXPECT_EQ(records[10]["value"]["hex"].text, "0xffffffff");
    EXPECT_EQ(records[69]["size"].asUint(), 128u);
    EXPECT_EQ(records[69]["value"]["dump"].text, std::string(256, '0'));
    EXPECT_EQ(records[5].keys(), (Keys{"record", "size", "error"}));
    expectError(records[5]["error"], 536870926, "0x2000000E", "corrupted record", 3);
}

TEST_F(TqzepctlJson, AFailedAttachIsTheCommandsError) {
    ToolRun r = run(L"dump --json");
    EXPECT_EQ(r.exitCode, 1);
    Json dump = jsonLine(r);
    EXPECT_EQ(dump.keys(), (Keys{"command", "ok", "error", "records"}));
    expectError(dump["error"], 3, "0x00000003", "path not found", 1);
    EXPECT_EQ(dump["records"].kind, Json::Array);
    EXPECT_TRUE(dump["records"].items.empty());

    Json read = jsonLine(run(L"read 7 --json"));
    EXPECT_EQ(read.keys(), (Keys{"command", "ok", "record", "size", "error"}));
    expectError(read["error"], 3, "0x00000003", "path not found", 1);
}

TEST_F(TqzepctlJson, RevisionAndConfiguration) {
    ToolRun missing = run(L"revision --json");
    EXPECT_EQ(missing.exitCode, 1);
    Json noFile = jsonLine(missing);
    EXPECT_EQ(noFile.keys(), (Keys{"command", "ok", "error"}));
    expectError(noFile["error"], 2, "0x00000002", "No such file or directory", 5);

    // Quotes, backslashes and control characters come out escaped.
    writeFileText(revisionFile(sandbox), "R\"2\\0\t1T2024\n");
    Json revision = jsonLine(run(L"revision --json"));
    EXPECT_EQ(revision.keys(), (Keys{"command", "ok", "revision"}));
    EXPECT_EQ(revision["command"].text, "revision");
    EXPECT_EQ(revision["revision"].text, "R\"2\\0\t1");

    // Text of the ANSI code page (1252 here) comes out as UTF-8.
    writeFileText(revisionFile(sandbox), "R\xE9v 2T2024\n");
    EXPECT_EQ(jsonLine(run(L"revision --json"))["revision"].text, "R\xC3\xA9v 2");

    // The file's texts as they stand, leading zero and all.
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=01\r\nStn=10\r\n");
    Json get = jsonLine(run(L"config get --json"));
    EXPECT_EQ(get.keys(), (Keys{"command", "ok", "dom", "stn"}));
    EXPECT_EQ(get["command"].text, "config get");
    EXPECT_EQ(get["dom"].kind, Json::String);
    EXPECT_EQ(get["dom"].text, "01");
    EXPECT_EQ(get["stn"].kind, Json::String);
    EXPECT_EQ(get["stn"].text, "10");

    ToolRun set = run(L"config set 5 4294967295 --json");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    Json changed = jsonLine(set);
    EXPECT_EQ(changed.keys(), (Keys{"command", "ok", "dom", "stn"}));
    EXPECT_TRUE(changed["ok"].boolean);
    EXPECT_EQ(changed["dom"].asUint(), 5u);
    EXPECT_EQ(changed["stn"].asUint(), 4294967295u);

    ToolRun refused = run(L"config set 63 1 --json");
    EXPECT_EQ(refused.exitCode, 1);
    Json tooHigh = jsonLine(refused);
    EXPECT_FALSE(tooHigh["ok"].boolean);
    expectError(tooHigh["error"], 541589252, "0x2047FF04", "domain above 62", 9);
    EXPECT_EQ(jsonLine(run(L"config get --json"))["dom"].text, "5");
}

} // namespace
} // namespace tqtest
