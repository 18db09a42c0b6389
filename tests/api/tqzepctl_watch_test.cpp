// tqzepctl watch with its output in a pipe, as a log would take it: one
// block (or JSON line) per refresh, against the live stack simulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "json_check.h"
#include "support/area_file.h"
#include "support/log_files.h"
#include "tqzepctl_run.h"

namespace tqtest {
namespace {

using TqzepctlWatch = TqzepctlTest;

// One refresh of the text view. In the first block the rows also include the column header, which
// callers remove before they index records.
struct Block {
    std::string heading;
    std::vector<std::string> rows;
};

// Blocks end with an empty line.
std::vector<Block> blocksOf(const std::string& text) {
    // open tells whether a block has begun. The first line after a gap becomes a heading and the
    // following ones its rows, so several empty lines in a row make no empty block, and a last
    // block without its closing empty line is still kept.
    std::vector<Block> blocks;
    bool open = false;
    for (const std::string& line : lines(text)) {
        if (line.empty()) {
            open = false;
        } else if (!open) {
            blocks.push_back(Block{line, {}});
            open = true;
        } else {
            // back() is valid here, since open becomes true only after a block was pushed.
            blocks.back().rows.push_back(line);
        }
    }
    return blocks;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(TqzepctlWatch, BlocksThroughAPipeShowChangingValuesAndCountEndsIt) {
    // The simulator changes its records every 20 ms by default, so about seven changes fall into
    // each 150 ms interval and two refreshes do not show the same counter.
    LiveStack stack;
    ASSERT_TRUE(stack.waitReady());
    ToolRun r = runPiped(L"watch 1 4 64 69 --interval 150 --count 4",
                         [](const std::string&) { return true; });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<Block> blocks = blocksOf(r.out);
    // Fatal, so that the loop and its look at the previous counter run over the expected number of
    // refreshes.
    ASSERT_EQ(blocks.size(), 4u) << r.out;
    std::vector<std::string> counters;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        EXPECT_TRUE(startsWith(block.heading, "refresh " + std::to_string(i + 1) + " at "))
            << block.heading;
        EXPECT_TRUE(contains(withoutStackProcess(block.heading),
                             ": stack: running, function state: running (0x0000000"))
            << block.heading;
        EXPECT_TRUE(contains(block.heading, ", stop reason: none (0x00000000)")) << block.heading;
        // The column header comes once, above the first block's records.
        std::vector<std::string> rows = block.rows;
        // With the header gone, the indexes mean the same in every block: the rows follow the
        // command line, so rows[1] is record 4 and rows[3] is record 69.
        if (i == 0) {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows[0], "record size  value");
            rows.erase(rows.begin());
        }
        ASSERT_EQ(rows.size(), 4u) << r.out;
        std::vector<std::string> record4 = words(rows[1]);
        // A row has record, size and value, and a fourth word "*" only when the value changed
        // since the refresh before.
        ASSERT_GE(record4.size(), 3u);
        EXPECT_EQ(record4[0], "4");
        EXPECT_EQ(record4[1], "4");
        counters.push_back(record4[2]);
        std::vector<std::string> block69 = words(rows[3]);
        ASSERT_GE(block69.size(), 3u);
        EXPECT_EQ(block69[0], "69");
        // 128 bytes at two hexadecimal digits each.
        EXPECT_EQ(block69[2].size(), 256u) << "the block as its dump";
        // Nothing is marked changed on the first refresh; the counter moves
        // every 20 ms, so it is marked on every later one.
        const bool marked = record4.size() == 4 && record4[3] == "*";
        EXPECT_EQ(marked, i > 0) << rows[1];
        if (i > 0) {
            // Only a difference is asked for, not a larger number.
            EXPECT_NE(counters[i], counters[i - 1]);
        }
    }
}

TEST_F(TqzepctlWatch, WaitsForTheAreaAndAttachesOnceItIsThere) {
    // Left empty so that the tool starts with no area at all; the callback creates the simulator
    // once the tool has said that it waits.
    std::unique_ptr<LiveStack> stack;
    int attachedBlocks = 0;
    // 300 refreshes at 100 ms bound the test to about 30 seconds if the tool never attaches.
    ToolRun r = runPiped(L"watch 4 --interval 100 --count 300", [&](const std::string& line) {
        // The waiting heading can come again before the new area is ready; the check on stack
        // keeps a second simulator from being started.
        if (!stack && contains(line, "waiting for the status area")) {
            stack = std::make_unique<LiveStack>();
            EXPECT_TRUE(stack->waitReady());
        }
        if (contains(line, "function state: running"))
            ++attachedBlocks;
        // Closes the pipe at the second attached heading, which shows that the view stays attached
        // after the first.
        return attachedBlocks < 2;
    });
    // Fatal: without a simulator the waiting heading was never seen, and the checks below would
    // say nothing useful.
    ASSERT_TRUE(stack) << r.out;
    EXPECT_EQ(attachedBlocks, 2) << r.out;
    EXPECT_EQ(r.exitCode, 0) << "a closed pipe ends the view as a success";
    std::vector<Block> blocks = blocksOf(r.out);
    ASSERT_FALSE(blocks.empty());
    // Path not found, code 3, because the data folder itself does not exist yet; with the folder
    // there and only the file missing, the code would be 2.
    EXPECT_TRUE(contains(blocks[0].heading,
                         ": stack: no status area, waiting for the status area: status area not "
                         "found: " +
                             narrow(sandbox.backingFile()) +
                             " (is the stack running?); error 0x00000003 (path not found) at "
                             "step 1; trying again every 100 ms"))
        << blocks[0].heading;
    EXPECT_TRUE(blocks[0].rows.empty());
}

// An area that is there but cannot be attached is not one still to come.
TEST_F(TqzepctlWatch, AnAreaThatCannotBeAttachedIsSaidSo) {
    writeArea(std::vector<uint8_t>(100, 0)); // shorter than an area
    ToolRun r =
        runPiped(L"watch 4 --interval 10 --count 2", [](const std::string&) { return true; });
    // The exit code is a failure only because no refresh ever attached. A view that attached ends
    // with 0 even if some records could not be read.
    EXPECT_EQ(r.exitCode, 1) << "--count ran out without ever attaching";
    std::vector<Block> blocks = blocksOf(r.out);
    ASSERT_EQ(blocks.size(), 2u) << r.out;
    for (const Block& block : blocks) {
        // The file exists, so the heading says "not running" and "cannot attach" where a missing
        // file gives "no status area" and "waiting".
        EXPECT_TRUE(contains(block.heading, ": stack: not running, cannot attach: status area "
                                            "damaged: " +
                                                narrow(sandbox.backingFile()) +
                                                " is 100 bytes where 1672 are needed (a stack "
                                                "that starts writes it anew); error 0x00000008 "
                                                "(not enough memory) at step 1; trying again "
                                                "every 10 ms"))
            << block.heading;
        // The column header is held back as well until there are records to put under it.
        EXPECT_TRUE(block.rows.empty());
    }
}

TEST_F(TqzepctlWatch, AFailedReadShowsTheErrorAndTheViewGoesOn) {
    std::vector<uint8_t> area = defaultArea();
    // A good value beside the broken record, to show that the failure of record 5 does not touch
    // record 4.
    setPayload32(area, 4, 42);
    area[recordOffset(5)] = 0; // header identifier
    writeArea(area);
    // Record 5 is named before record 4, so the expected rows also fix that the command line's
    // order is kept.
    ToolRun r =
        runPiped(L"watch 5 4 --interval 10 --count 3", [](const std::string&) { return true; });
    // Unlike dump, which exits with 1 on the same damage, watch counts as successful once it has
    // attached.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Block> blocks = blocksOf(r.out);
    ASSERT_EQ(blocks.size(), 3u) << r.out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        EXPECT_TRUE(contains(block.heading, ": stack: stopped, function state: stopped "
                                            "(0x00000000), stop reason: none (0x00000000)"))
            << block.heading;
        // Neither row carries a "*": nothing writes to this file, so no later refresh differs from
        // the first.
        std::vector<std::string> rows{"5      4     [corrupted record]", "4      4     42"};
        if (i == 0)
            rows.insert(rows.begin(), "record size  value");
        EXPECT_EQ(block.rows, rows);
    }
}

TEST_F(TqzepctlWatch, WithNoRecordsNamedEveryRecordIsShown) {
    writeArea(defaultArea());
    ToolRun r = runPiped(L"watch --interval 10 --count 1", [](const std::string&) { return true; });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Block> blocks = blocksOf(r.out);
    ASSERT_EQ(blocks.size(), 1u) << r.out;
    std::vector<std::string> rows = blocks[0].rows;
    // The column header and 128 records.
    ASSERT_EQ(rows.size(), 129u) << r.out;
    EXPECT_EQ(rows[0], "record size  value");
    rows.erase(rows.begin());
    // After the header is removed the index equals the record number, from 0 to 127.
    for (size_t n = 0; n < rows.size(); ++n)
        EXPECT_EQ(words(rows[n])[0], std::to_string(n)) << rows[n];
    // Record 0 holds 1 in the default area, and record 1 shows that the size column follows the
    // record: 8 bytes where its neighbours have 4.
    EXPECT_EQ(rows[0], "0      4     1");
    EXPECT_EQ(rows[1], "1      8     0");
    EXPECT_EQ(rows[127], "127    4     0");
}

// Seconds since midnight of a "hh:mm:ss" text at `at`.
int secondsOfDay(const std::string& text, size_t at) {
    // Gives -1 when the position is npos or the text there is no time. Each number takes at most
    // two digits, so a fraction after the seconds is ignored: "21:00:05.250" gives 21 * 3600 + 5 =
    // 75605.
    int h = -1, m = -1, sec = -1;
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "%2d:%2d:%2d", &h, &m, &sec) != 3)
        return -1;
    return h * 3600 + m * 60 + sec;
}

// How far apart two times of day are, across midnight.
int apart(int a, int b) {
    // The % operator keeps the sign of a negative difference, so a day is added before the second
    // one. For 23:59:50 and 00:00:10, 86390 - 10 = 86380 is more than half a day and becomes 20;
    // the other way round, -86380 becomes 20 directly.
    const int d = ((a - b) % 86400 + 86400) % 86400;
    return d > 43200 ? 86400 - d : d;
}

// The JSON time is UTC; the heading and the JSON's local_time are the local
// time with its offset (ISO 8601). The tool inherits this test's zone, which
// ctest sets to Asia/Tokyo, nine hours off UTC, so the two differ.
TEST_F(TqzepctlWatch, JsonTimeIsUtcAndTheHeadingIsLocal) {
    writeArea(defaultArea());
    SYSTEMTIME utc, local;
    // Both clocks are read before the tool runs, so its times come a little later; the 60 seconds
    // allowed below cover its start.
    GetSystemTime(&utc);
    GetLocalTime(&local);
    const int utcNow = utc.wHour * 3600 + utc.wMinute * 60 + utc.wSecond;
    const int localNow = local.wHour * 3600 + local.wMinute * 60 + local.wSecond;
    // Fatal, because in a zone at UTC a tool that mixed up the two times would pass. An hour's
    // difference is far beyond the 60 seconds allowed.
    ASSERT_GE(apart(utcNow, localNow), 3600) << "run in a zone off UTC (TZ)";
    const auto any = [](const std::string&) { return true; };

    ToolRun json = runPiped(L"watch 4 --json --interval 10 --count 1", any);
    Json frame;
    std::string error;
    ASSERT_TRUE(parseJson(lines(json.out).at(0), frame, error)) << error << json.out;
    const std::string& time = frame["time"].text; // 2024-05-01T12:00:00.000Z
    // Ten characters of date, the T, twelve of time with milliseconds and the Z. The fixed length
    // makes position 11 the start of the time.
    ASSERT_EQ(time.size(), 24u) << time;
    EXPECT_LE(apart(secondsOfDay(time, 11), utcNow), 60) << time;
    const std::string& localTime = frame["local_time"].text; // 2024-05-01T21:00:00.000+09:00
    // 23 characters of date and time, then the six of the offset, which therefore starts at
    // position 23.
    ASSERT_EQ(localTime.size(), 29u) << localTime;
    EXPECT_EQ(localTime.substr(23), "+09:00");
    EXPECT_EQ(localTime[10], 'T');
    EXPECT_LE(apart(secondsOfDay(localTime, 11), localNow), 60) << localTime;

    ToolRun text = runPiped(L"watch 4 --interval 10 --count 1", any);
    const std::string heading = lines(text.out).at(0); // refresh 1 at 2024-...+09:00: ...
    ASSERT_EQ(heading.compare(0, 13, "refresh 1 at "), 0) << heading;
    // "refresh 1 at " is 13 characters long and the time 29, so the text after the time begins at
    // position 42, where the colon is checked.
    const std::string shownTime = heading.substr(13, 29);
    EXPECT_EQ(shownTime.substr(23), "+09:00") << heading;
    EXPECT_EQ(heading.compare(42, 2, ": "), 0) << heading;
    const int shown = secondsOfDay(shownTime, 11);
    // Rules out the -1 of an unreadable time, which apart() would otherwise take for one second
    // before midnight.
    ASSERT_GE(shown, 0) << heading;
    EXPECT_LE(apart(shown, localNow), 60) << heading;
    // The same date as the local clock's.
    char today[16];
    // The braces widen each WORD to the unsigned that %u expects.
    std::snprintf(today, sizeof today, "%04u-%02u-%02u", unsigned{local.wYear},
                  unsigned{local.wMonth}, unsigned{local.wDay});
    // Within a minute of midnight the tool may already have run on the next day, so the date is
    // compared only from 00:01:01 to 23:58:59.
    if (apart(shown, localNow) < 60 && shown > 60 && shown < 86340) {
        EXPECT_EQ(shownTime.substr(0, 10), today) << heading;
    }
}

// --count ends the view detached, which the library logs as its last line.
// The logger's thread ends with the process, so a line written just before
// the end may miss the file: the run is made again, up to three times, before
// a missing line counts.
TEST_F(TqzepctlWatch, CountEndsTheViewDetached) {
    writeArea(defaultArea());
    std::string last;
    // Stops at the first try that has the line. Inside the loop the counter's name hides the
    // fixture's run().
    for (int run = 0; run < 3 && last != "Success in detachment from a shared memory"; ++run) {
        ToolRun r =
            runPiped(L"watch 4 --interval 10 --count 2", [](const std::string&) { return true; });
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> log = productLogLines(sandbox);
        // An empty log leaves an empty text, which counts as a miss and leads to the next try.
        last = log.empty() ? "" : messageOf(log.back());
        // Each try must begin without a log; otherwise the last line could come from an earlier
        // process.
        deleteTree(loggerFileFolder(sandbox));
    }
    EXPECT_EQ(last, "Success in detachment from a shared memory");
}

TEST_F(TqzepctlWatch, JsonGivesOneObjectPerRefresh) {
    LiveStack stack;
    ASSERT_TRUE(stack.waitReady());
    ToolRun r = runPiped(L"watch 4 64 --json --interval 100 --count 3",
                         [](const std::string&) { return true; });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> rows = lines(r.out);
    // One line for each refresh: the JSON form has neither a column header nor empty lines between
    // refreshes.
    ASSERT_EQ(rows.size(), 3u) << r.out;
    std::vector<std::string> counters;
    for (size_t i = 0; i < rows.size(); ++i) {
        Json frame;
        std::string error;
        ASSERT_TRUE(parseJson(rows[i], frame, error)) << error << "\n" << rows[i];
        // The order of the keys is part of the check. "attached" comes before the values, and an
        // "error" key takes their place when it is false.
        EXPECT_EQ(frame.keys(),
                  (std::vector<std::string>{"schema", "command", "refresh", "time", "local_time",
                                            "ok", "stack", "attached", "function_state",
                                            "stop_reason", "records"}));
        EXPECT_EQ(frame["schema"].asUint(), 1u);
        EXPECT_EQ(frame["stack"]["presence"].text, "running");
        EXPECT_TRUE(frame["stack"]["claim"].boolean);
        EXPECT_EQ(frame["command"].text, "watch");
        // Refreshes are numbered from 1, the rows here from 0.
        EXPECT_EQ(frame["refresh"].asUint(), i + 1);
        EXPECT_EQ(frame["time"].text.size(), 24u) << frame["time"].text; // 2024-05-01T12:00:00.000Z
        EXPECT_TRUE(frame["ok"].boolean);
        EXPECT_TRUE(frame["attached"].boolean);
        EXPECT_EQ(frame["function_state"]["name"].text, "running");
        EXPECT_GE(frame["function_state"]["value"].asUint(), 1u);
        EXPECT_EQ(frame["stop_reason"]["name"].text, "none");
        EXPECT_EQ(frame["stop_reason"]["value"].asUint(), 0u);
        const Json& records = frame["records"];
        ASSERT_EQ(records.items.size(), 2u);
        EXPECT_EQ(records[0]["record"].asUint(), 4u);
        EXPECT_EQ(records[0]["size"].asUint(), 4u);
        // The first refresh has nothing to compare with, so its records count as unchanged, as
        // with the "*" of the text view.
        EXPECT_EQ(records[0]["changed"].boolean, i > 0);
        // The decimal value is kept as text, since only a difference is asked for.
        counters.push_back(records[0]["value"]["dec"].text);
        EXPECT_EQ(records[1]["record"].asUint(), 64u);
        if (i > 0) {
            EXPECT_NE(counters[i], counters[i - 1]);
        }
    }
}

// What could not be read is in the JSON too: the attach while the area is not
// there, then a record and the stop reason that fail their checks.
TEST_F(TqzepctlWatch, JsonCarriesEachFailure) {
    using Keys = std::vector<std::string>;
    const auto any = [](const std::string&) { return true; };
    // Takes the first refresh of a run. EXPECT is used because a lambda that returns a value
    // cannot contain ASSERT.
    const auto frameOf = [](const ToolRun& r) {
        Json frame;
        std::string error;
        EXPECT_TRUE(parseJson(lines(r.out).at(0), frame, error)) << error << "\n" << r.out;
        return frame;
    };

    // Must come before writeArea() below, which creates the file whose absence is tested here.
    ToolRun missing = runPiped(L"watch 4 --json --interval 10 --count 1", any);
    EXPECT_EQ(missing.exitCode, 1) << "never attached";
    Json waiting = frameOf(missing);
    // Without an area there are no values to give, so function_state, stop_reason and records are
    // left out and one error stands for them all.
    EXPECT_EQ(waiting.keys(), (Keys{"schema", "command", "refresh", "time", "local_time", "ok",
                                    "stack", "attached", "error"}));
    EXPECT_FALSE(waiting["ok"].boolean);
    EXPECT_FALSE(waiting["attached"].boolean);
    EXPECT_EQ(waiting["stack"]["presence"].text, "no_area");
    expectError(waiting["error"], 3, "0x00000003", "path not found", 1,
                "status area not found: " + narrow(sandbox.backingFile()) +
                    " (is the stack running?); error 0x00000003 (path not found) at step 1");

    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 4, 42);
    area[recordOffset(5)] = 0;  // header identifier
    area[recordOffset(65)] = 0; // the stop reason's
    writeArea(area);
    // Records 4 and 5 are named on the command line; record 65 is read without being named, since
    // each refresh reports the stop reason.
    ToolRun damaged = runPiped(L"watch 5 4 --json --interval 10 --count 1", any);
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err;
    Json frame = frameOf(damaged);
    // ok is false as soon as one part of the refresh failed, although the area is attached and the
    // process exits with 0.
    EXPECT_FALSE(frame["ok"].boolean);
    EXPECT_TRUE(frame["attached"].boolean);
    // Record 64 is intact, so the function state is given even though the stop reason beside it is
    // damaged.
    EXPECT_EQ(frame["function_state"]["name"].text, "stopped");
    EXPECT_EQ(frame["stop_reason"].keys(), (Keys{"error"}));
    const std::string damaged65 = "record 65 is damaged: its header or tail does not check; "
                                  "error 0x2000000E (corrupted record) at step 3";
    // 536870926 is 0x2000000E in decimal: 536870912 for 0x20000000, and 14. The JSON carries the
    // code both as a number and as text.
    expectError(frame["stop_reason"]["error"], 536870926, "0x2000000E", "corrupted record", 3,
                damaged65);
    const Json& records = frame["records"];
    ASSERT_EQ(records.items.size(), 2u) << damaged.out;
    // The error takes the place of the value; size and changed are still given.
    EXPECT_EQ(records[0].keys(), (Keys{"record", "size", "error", "changed"}));
    expectError(records[0]["error"], 536870926, "0x2000000E", "corrupted record", 3,
                "record 5 is damaged: its header or tail does not check; error 0x2000000E "
                "(corrupted record) at step 3");
    EXPECT_EQ(records[1]["value"]["dec"].text, "42");
}

// `tqzepctl watch | head -2`: the view ends at once when its reader is gone,
// with status 0, however long it was asked to run.
TEST_F(TqzepctlWatch, AClosedPipeEndsTheView) {
    writeArea(defaultArea());
    int seen = 0;
    const ULONGLONG start = GetTickCount64();
    // No --count is given, so only the closed pipe can end the view. The callback returns true for
    // the first line (1 < 2) and false for the second.
    ToolRun r = runPiped(L"watch 4 --interval 200", [&](const std::string&) { return ++seen < 2; });
    // A tool that went on after the pipe was closed would give -1 here.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(seen, 2);
    // A generous limit against an interval of 200 ms: it tells an end from a hang and does not
    // measure speed.
    EXPECT_LT(GetTickCount64() - start, 20000u) << "it ended with the pipe";
    EXPECT_EQ(r.err, "");
}

// Each refresh reaches the pipe when it is drawn, not when a buffer fills or
// the tool ends: the first block is whole and alone in the pipe while the
// second is still two seconds off, and the tool, whose reader then goes,
// ends at its next refresh.
TEST_F(TqzepctlWatch, EachRefreshIsHandedToThePipeWhenItIsDrawn) {
    writeArea(defaultArea());
    std::vector<std::string> firstBlock;
    std::string cameWithTheFirstBlock = "(the first block never ended)";
    ToolRun r = runPiped(L"watch 4 --interval 2000", [&](const std::string& line) {
        if (!line.empty()) {
            firstBlock.push_back(line);
            return true;
        }
        cameWithTheFirstBlock = readAheadOfLine();
        return false;
    });
    EXPECT_EQ(r.exitCode, 0) << "the tool did not end at the refresh after its reader went";
    ASSERT_EQ(firstBlock.size(), 3u) << r.out;
    EXPECT_TRUE(startsWith(firstBlock[0], "refresh 1 at ")) << firstBlock[0];
    EXPECT_EQ(firstBlock[1], "record size  value");
    EXPECT_EQ(words(firstBlock[2]).at(0), "4") << firstBlock[2];
    EXPECT_EQ(cameWithTheFirstBlock, "") << "the second refresh waited in a buffer with the first";
}

// The heading follows the stack within one refresh: running while it holds
// the area, gone without stopping once it is killed, running again when a
// new one starts (the view goes on, attached as it was), stopped once that
// one stops.
TEST_F(TqzepctlWatch, TheHeadingTellsARunningStackAStoppedOneAndOneThatIsGone) {
    auto stack = std::make_unique<LiveStack>();
    ASSERT_TRUE(stack->waitReady());
    // Each phase is named after what the next heading should show, and its value is the index into
    // expected[], so both must keep the same order. kDone has no entry there; reaching it closes
    // the pipe before another heading is looked up.
    enum Phase { kRunning, kGone, kRestarted, kStopped, kDone } phase = kRunning;
    int headingsSinceChange = 0;
    bool late = false;
    const auto heading = [](const std::string& line) { return startsWith(line, "refresh "); };
    // The test acts on the stack from inside this callback, so each change follows a heading that
    // was seen. 600 refreshes at 100 ms bound the run to about a minute.
    ToolRun r = runPiped(L"watch 4 64 --interval 100 --count 600", [&](const std::string& line) {
        // Record rows, the column header and empty lines say nothing about presence and must not
        // be counted as refreshes.
        if (!heading(line))
            return true;
        ++headingsSinceChange;
        const struct {
            Phase phase;
            const char* shows;
        } expected[] = {
            {kRunning, ": stack: running, function state: running"},
            {kGone, ": stack: gone without stopping, function state: running"},
            {kRestarted, ": stack: running, function state: running"},
            {kStopped, ": stack: stopped, function state: stopped (0x00000000)"},
        };
        // The process part is removed first, as a restarted stack has another number. In the first
        // phase a heading that does not fit is passed over, since the test has changed nothing yet
        // that could show late.
        if (!contains(withoutStackProcess(line), expected[phase].shows)) {
            // The refresh read before the change may still arrive; the next must show it.
            late = late || (phase != kRunning && headingsSinceChange > 2);
            return !late;
        }
        // Counting begins anew with each change. It is reset before the switch, so the next
        // heading to arrive has number 1.
        headingsSinceChange = 0;
        switch (phase) {
        case kRunning:
            // The area keeps its running state, so the next heading differs in the presence alone.
            stack->kill();
            phase = kGone;
            break;
        case kGone:
            stack = std::make_unique<LiveStack>();
            // Waiting here makes sure that the new stack holds the area before the phase asks for
            // it.
            EXPECT_TRUE(stack->waitReady());
            phase = kRestarted;
            break;
        case kRestarted:
            // stop() returns only after the process has ended, so the stop is complete when the
            // phase changes.
            EXPECT_EQ(stack->stop(), 0);
            phase = kStopped;
            break;
        // Reached from kStopped, once the last expected heading has been seen.
        default:
            phase = kDone;
        }
        return phase != kDone;
    });
    // Checked before the phase, because a late change also leaves the phase short of kDone; this
    // message then names the cause.
    EXPECT_FALSE(late) << "a change showed later than one refresh after it:\n" << r.out;
    EXPECT_EQ(phase, kDone) << r.out;
    // The view was ended by closing its pipe, long before --count ran out, and that counts as
    // success.
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

} // namespace
} // namespace tqtest
