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
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // macros. After a mismatch the caller still gets a Json back, so its own checks run and may
    // fail as well; the first failure is the one to read.
    std::vector<std::string> rows = lines(r.out);
    EXPECT_EQ(rows.size(), 1u) << r.out;
    Json value;
    std::string error;
    // The emptiness check has to come first: with no output, rows[0] would be read out of range.
    // The parser is strict, so a raw control character, a duplicate name or a trailing comma in
    // any command's output fails here, before a single value is compared.
    EXPECT_TRUE(!rows.empty() && parseJson(rows[0], value, error)) << error << "\n" << r.out;
    EXPECT_EQ(value.kind, Json::Object) << r.out;
    return value;
}

TEST(JsonCheck, RefusesWhatIsNotStrictJson) {
    // Nearly every text breaks one rule: a trailing comma, a leading zero, single quotes, text
    // after the value, a repeated name, a raw tab, an escape JSON does not have, half of a
    // surrogate pair, a missing colon, a UTF-8 lead byte with nothing after it, a point with no
    // digit behind it.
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
    // 256 is 0x100, a value whose lowest byte is zero. It tells the renderings apart: the decimal
    // text is not zero, yet bool is expected to be false.
    setPayload64(area, 1, 256);
    setPayload32(area, 10, 0xFFFFFFFF);
    setPayload64(area, 2, (1ull << 53) + 1); // more than a JSON number holds exactly
    setPayload(area, 69, std::vector<uint8_t>(128, 0xAB));
    writeArea(area);

    Json one = jsonLine(run(L"read 1 --format dec,hex,bool,dump --json"));
    // Keys is a vector, so the comparison covers the order of the names as well as their presence.
    // A new, renamed or moved member has to be entered here.
    EXPECT_EQ(one.keys(), (Keys{"schema", "command", "ok", "record", "size", "value", "number",
                                "stack", "exit_status"}));
    EXPECT_EQ(one["schema"].asUint(), 1u);
    EXPECT_EQ(one["command"].text, "read");
    EXPECT_TRUE(one["ok"].boolean);
    EXPECT_EQ(one["record"].asUint(), 1u);
    EXPECT_EQ(one["size"].asUint(), 8u);
    EXPECT_EQ(one["value"].keys(), (Keys{"dec", "hex", "bool", "dump"}));
    EXPECT_EQ(one["value"]["dec"].text, "256");
    EXPECT_EQ(one["value"]["hex"].text, "0x100");
    EXPECT_EQ(one["value"]["bool"].text, "false");
    // The dump is in memory order, low byte first: 256 in eight bytes is 00 01 and then six times
    // 00.
    EXPECT_EQ(one["value"]["dump"].text, "0001000000000000");
    EXPECT_EQ(one["number"].kind, Json::Number);
    EXPECT_EQ(one["number"].text, "256");
    EXPECT_EQ(one["exit_status"].asUint(), 0u);
    // No stack holds this area: the file's state (0) says it stopped.
    EXPECT_EQ(one["stack"].keys(), (Keys{"presence", "text", "claim"}));
    EXPECT_EQ(one["stack"]["presence"].text, "stopped");
    EXPECT_EQ(one["stack"]["claim"].kind, Json::Bool);
    EXPECT_FALSE(one["stack"]["claim"].boolean);

    // The number as the decimal text has it, whichever rendering gives it.
    const struct {
        std::wstring args;
        const char* number; // null: none
    } numbers[] = {
        {L"read 10 --json", "-1"},
        {L"read 10 --format hex --json", "-1"},
        {L"read 10 --format dump --json", "-1"},
        {L"read 1 --format hex --json", "256"},
        {L"read 10 --format bool --json", nullptr},
        {L"read 2 --json", nullptr},
        {L"read 69 --json", nullptr},
    };
    for (const auto& n : numbers) {
        Json value = jsonLine(run(n.args));
        // Presence is compared first, so a record without an exact number must leave the member
        // out altogether, not print null or a rounded value. 2^53 + 1 is such a case: a double
        // would turn 9007199254740993 into 9007199254740992, so only the decimal text carries it.
        EXPECT_EQ(value.has("number"), n.number != nullptr) << narrow(n.args);
        if (n.number != nullptr) {
            EXPECT_EQ(value["number"].text, n.number) << narrow(n.args);
        }
    }
    EXPECT_EQ(jsonLine(run(L"read 2 --json"))["value"]["dec"].text, "9007199254740993");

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
    // 128 bytes of 0xAB make 256 lower-case digits, with no blanks between them and nothing cut
    // off.
    EXPECT_EQ(block["value"]["dump"].text, dump);

    // Record 4 holds 4 bytes, so asking for 8 fails. The size member then repeats the size asked
    // for, 8; the real one stands only in the message.
    ToolRun mismatch = run(L"read 4 --size 8 --json");
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_EQ(mismatch.err, "") << "the failure is in the JSON";
    Json failed = jsonLine(mismatch);
    EXPECT_EQ(failed.keys(),
              (Keys{"schema", "command", "ok", "record", "size", "error", "stack", "exit_status"}));
    EXPECT_FALSE(failed["ok"].boolean);
    EXPECT_EQ(failed["record"].asUint(), 4u);
    EXPECT_EQ(failed["size"].asUint(), 8u);
    EXPECT_EQ(failed["exit_status"].asUint(), 1u);
    // The code is given both ways: 0x20000108 is 0x20000000 (536870912) plus 0x108 (264), which
    // makes 536871176.
    expectError(failed["error"], 536871176, "0x20000108", "size mismatch", 3,
                "record 4 is 4 bytes, not 8 (--size); error 0x20000108 (size mismatch) at step 3");
}

TEST_F(TqzepctlJson, DumpListsEveryRecordAndItsFailures) {
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 10, 0xFFFFFFFF);
    // Only the first byte of record 5 is changed, so one record fails while its neighbours stay
    // readable.
    area[recordOffset(5)] = 0; // header identifier
    writeArea(area);

    ToolRun r = run(L"dump --json");
    // One bad record is enough for exit code 1 and ok false, though the others are still listed.
    EXPECT_EQ(r.exitCode, 1);
    Json dump = jsonLine(r);
    EXPECT_EQ(dump.keys(), (Keys{"schema", "command", "ok", "stack", "records", "exit_status"}));
    EXPECT_EQ(dump["command"].text, "dump");
    EXPECT_FALSE(dump["ok"].boolean);
    EXPECT_EQ(dump["stack"]["presence"].text, "stopped");
    const Json& records = dump["records"];
    // ASSERT, because the loop and the checks after it index up to record 127. The loop then
    // proves that position and record number agree, which lets records[5] below stand for record
    // 5.
    ASSERT_EQ(records.items.size(), 128u);
    for (size_t n = 0; n < 128; ++n)
        EXPECT_EQ(records[n]["record"].asUint(), n);
    EXPECT_EQ(records[10]["size"].asUint(), 4u);
    EXPECT_EQ(records[10]["value"]["dec"].text, "-1");
    EXPECT_EQ(records[10]["value"]["hex"].text, "0xffffffff");
    EXPECT_EQ(records[10]["number"].text, "-1");
    EXPECT_EQ(records[69]["size"].asUint(), 128u);
    EXPECT_EQ(records[69]["value"]["dump"].text, std::string(256, '0'));
    // A damaged record keeps its place and its size, but has an error where the value would be.
    EXPECT_EQ(records[5].keys(), (Keys{"record", "size", "error"}));
    expectError(records[5]["error"], 536870926, "0x2000000E", "corrupted record", 3,
                "record 5 is damaged: its header or tail does not check; error 0x2000000E "
                "(corrupted record) at step 3");
}

TEST_F(TqzepctlJson, AFailedAttachIsTheCommandsError) {
    // No area is written in this test, so the backing file is missing. The text stops before the
    // step number because the same failure is met at two places: step 1 when the command attaches,
    // step 13 when the state of the stack is looked up.
    const std::string notFound = "status area not found: " + narrow(sandbox.backingFile()) +
                                 " (is the stack running?); error 0x00000003 (path not found) at "
                                 "step ";
    ToolRun r = run(L"dump --json");
    EXPECT_EQ(r.exitCode, 1);
    Json dump = jsonLine(r);
    EXPECT_EQ(dump.keys(),
              (Keys{"schema", "command", "ok", "error", "stack", "records", "exit_status"}));
    expectError(dump["error"], 3, "0x00000003", "path not found", 1, notFound + "1");
    // The array is there even when nothing could be read, so a consumer can loop over it without
    // asking first.
    EXPECT_EQ(dump["records"].kind, Json::Array);
    EXPECT_TRUE(dump["records"].items.empty());
    // No backing file: no stack has run here.
    EXPECT_EQ(dump["stack"].keys(), (Keys{"presence", "text", "error"}));
    EXPECT_EQ(dump["stack"]["presence"].text, "no_area");
    expectError(dump["stack"]["error"], 3, "0x00000003", "path not found", 13, notFound + "13");

    Json read = jsonLine(run(L"read 7 --json"));
    EXPECT_EQ(read.keys(),
              (Keys{"schema", "command", "ok", "record", "size", "error", "stack", "exit_status"}));
    expectError(read["error"], 3, "0x00000003", "path not found", 1, notFound + "1");
}

TEST_F(TqzepctlJson, RevisionAndConfiguration) {
    // This has to run before the first writeFileText below, while the sandbox has no revision
    // file.
    ToolRun missing = run(L"revision --json");
    EXPECT_EQ(missing.exitCode, 1);
    Json noFile = jsonLine(missing);
    // The file it read, as status names it.
    EXPECT_EQ(noFile.keys(), (Keys{"schema", "command", "ok", "error", "file", "exit_status"}));
    EXPECT_EQ(noFile["file"].text, narrow(revisionFile(sandbox)));
    expectError(noFile["error"], 2, "0x00000002", "file not found", 5,
                "revision file not found: " + narrow(revisionFile(sandbox)) +
                    " (is the stack installed? 'tqzep-stack --install-files' writes one for a "
                    "trial); error 0x00000002 (file not found) at step 5");

    // Quotes, backslashes and control characters come out escaped.
    writeFileText(revisionFile(sandbox), "R\"2\\0\t1T2024\n");
    Json revision = jsonLine(run(L"revision --json"));
    EXPECT_EQ(revision.keys(),
              (Keys{"schema", "command", "ok", "revision", "file", "exit_status"}));
    EXPECT_EQ(revision["file"].text, narrow(revisionFile(sandbox)));
    EXPECT_EQ(revision["command"].text, "revision");
    EXPECT_EQ(revision["revision"].text, "R\"2\\0\t1");

    // Text of the ANSI code page (1252 here) comes out as UTF-8.
    writeFileText(revisionFile(sandbox), "R\xE9v 2T2024\n");
    EXPECT_EQ(jsonLine(run(L"revision --json"))["revision"].text, "R\xC3\xA9v 2");

    // Numbers are numbers; the file's texts stand beside them, leading zero
    // and sign and all. A station kept as a negative text is its 32-bit value.
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=01\r\nStn=-1\r\n");
    Json get = jsonLine(run(L"config get --json"));
    EXPECT_EQ(get.keys(), (Keys{"schema", "command", "ok", "dom", "stn", "dom_text", "stn_text",
                                "exit_status"}));
    EXPECT_EQ(get["command"].text, "config get");
    EXPECT_EQ(get["dom"].kind, Json::Number);
    EXPECT_EQ(get["dom"].text, "1");
    EXPECT_EQ(get["stn"].kind, Json::Number);
    EXPECT_EQ(get["stn"].text, "4294967295");
    EXPECT_EQ(get["dom_text"].text, "01");
    EXPECT_EQ(get["stn_text"].text, "-1");
    // A value that is no number is an error naming the key and the value.
    writeFileText(configFile(sandbox), "[LumoIP]\r\nDom=one\r\nStn=10\r\n");
    ToolRun notNumber = run(L"config get --json");
    EXPECT_EQ(notNumber.exitCode, 1);
    Json words = jsonLine(notNumber);
    EXPECT_EQ(words.keys(), (Keys{"schema", "command", "ok", "error", "exit_status"}));
    EXPECT_FALSE(words["ok"].boolean);
    expectError(words["error"], 13, "0x0000000D", "invalid data", 8,
                "Dom in [LumoIP] of " + narrow(configFile(sandbox)) +
                    " is not a number: one ('tqzepctl config set DOM STN' writes both); error "
                    "0x0000000D (invalid data) at step 8");

    // This starts from the file with the unreadable Dom and must replace it. 4294967295 is the
    // largest 32-bit value, and reading it back below shows that it keeps its sign.
    ToolRun set = run(L"config set 5 4294967295 --json");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    Json changed = jsonLine(set);
    EXPECT_EQ(changed.keys(), (Keys{"schema", "command", "ok", "dom", "stn", "exit_status"}));
    EXPECT_TRUE(changed["ok"].boolean);
    EXPECT_EQ(changed["dom"].asUint(), 5u);
    EXPECT_EQ(changed["stn"].asUint(), 4294967295u);
    EXPECT_EQ(jsonLine(run(L"config get --json"))["stn"].text, "4294967295");

    // DOM above 62 is refused before the library is asked.
    ToolRun refused = run(L"config set 63 1 --json");
    // Exit code 2 marks arguments that were refused, unlike the 1 of a command that ran and
    // failed.
    EXPECT_EQ(refused.exitCode, 2);
    Json tooHigh = jsonLine(refused);
    EXPECT_FALSE(tooHigh["ok"].boolean);
    EXPECT_EQ(tooHigh["error"]["message"].text, "DOM must be a number 0 to 62: 63");
    // Dom is still the 5 set above, so the refused command left the file's value alone.
    EXPECT_EQ(jsonLine(run(L"config get --json"))["dom"].text, "5");
}

} // namespace
} // namespace tqtest
