// Several threads of one host calling the exports at once, through the real
// DLL: each thread reads its own call's outcome, and a thread that attaches
// and detaches while others read costs those reads a failure with a code of
// its own, never the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dll_fixture.h"
#include "support/area_file.h"

namespace tqtest {
namespace {

using ExportThreads = DllTest;

PFN_GetSoftLumoIpStackPresence presenceExport() {
    return reinterpret_cast<PFN_GetSoftLumoIpStackPresence>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"TQZEPManagerLib.dll"), "GetSoftLumoIpStackPresence")));
}
constexpr int32_t kStepPresence = 13;

TEST_F(ExportThreads, EachThreadReadsItsOwnOutcome) {
    writeArea(defaultArea());
    const SoftLumoIpResult* mine = dll.attach();
    const RevisionResult* myRevision = dll.revision(nullptr, 0);
    const PFN_GetSoftLumoIpStackPresence presence = presenceExport();
    ASSERT_NE(presence, nullptr);
    const void* theirs = nullptr;
    const void* theirRevision = nullptr;
    Outcome theirRead{}, theirPresence{}, theirRevisionOutcome{};
    std::thread other([&] {
        char text[16];
        const SoftLumoIpResult* read = dll.read(0, 8, expected::kFormatDecimal, text, sizeof text);
        theirs = read;
        theirRead = outcome(read);
        theirPresence = outcome(presence());                              // no stack holds the area
        const RevisionResult* revision = dll.revision(text, sizeof text); // no revision file
        theirRevision = revision;
        theirRevisionOutcome = outcome(revision);
    });
    other.join();
    EXPECT_EQ(theirRead, (Outcome{4, expected::kSizeMismatch, expected::kStepRead}));
    EXPECT_EQ(theirPresence, (Outcome{0, 0, kStepPresence}));
    EXPECT_EQ(theirRevisionOutcome.step, expected::kStepRevisionFileNotOpened);
    EXPECT_NE(theirs, static_cast<const void*>(mine));
    EXPECT_NE(theirRevision, static_cast<const void*>(myRevision));
    // The other thread's calls left this thread's records as they were.
    EXPECT_EQ(outcome(mine), (Outcome{0, 0, expected::kStepAttach}));
    EXPECT_EQ(outcome(myRevision), (Outcome{0, expected::kNoBuffer, expected::kStepRevision}));
}

// Ten seconds would add as much to the tests that wait for the mapping lock;
// the host used to end within three.
constexpr auto kRaceTime = std::chrono::seconds(5);
constexpr uint64_t kLockViolation = 33; // two readers of one record, one handle

struct ReaderCase {
    uint8_t record;
    const char* text;
};
// Two readers share record 4, so they also meet on its lock.
const ReaderCase kReaders[] = {{0, "1"}, {4, "0"}, {4, "0"}, {127, "0"}};

struct ReaderTally {
    uint64_t read = 0, notAttached = 0, lockViolation = 0;
    std::vector<std::string> unexpected; // the first few, described
};

std::string describe(const Outcome& o, const char* text) {
    return "value " + std::to_string(o.value) + " error " + std::to_string(o.error_code) +
           " step " + std::to_string(o.step) + " text \"" + text + "\"";
}

void readUntil(const Exports& dll, const ReaderCase& reader, const std::atomic<bool>& stop,
               ReaderTally& tally) {
    while (!stop.load()) {
        char text[16] = "";
        Outcome o =
            outcome(dll.read(reader.record, 4, expected::kFormatDecimal, text, sizeof text));
        bool expectedOutcome = false;
        if (o.error_code == 0) {
            expectedOutcome =
                o == Outcome{4, 0, expected::kStepRead} && std::strcmp(text, reader.text) == 0;
            ++tally.read;
        } else if (o == Outcome{0, expected::kNotAttached, expected::kStepRead}) {
            expectedOutcome = true;
            ++tally.notAttached;
        } else if (o == Outcome{0, kLockViolation, expected::kStepRead}) {
            expectedOutcome = true;
            ++tally.lockViolation;
        }
        if (!expectedOutcome && tally.unexpected.size() < 5)
            tally.unexpected.push_back("record " + std::to_string(reader.record) + ": " +
                                       describe(o, text));
    }
}

TEST_F(ExportThreads, AttachAndDetachOnOneThreadWhileFourRead) {
    writeArea(defaultArea());
    std::atomic<bool> stop{false};
    std::vector<ReaderTally> tallies(std::size(kReaders));
    std::vector<std::thread> readers;
    for (size_t i = 0; i < std::size(kReaders); ++i)
        readers.emplace_back([&, i] { readUntil(dll, kReaders[i], stop, tallies[i]); });

    const PFN_GetSoftLumoIpStackPresence presence = presenceExport();
    ASSERT_NE(presence, nullptr);
    uint64_t cycles = 0;
    std::vector<std::string> failedCycles;
    auto check = [&](const char* what, const Outcome& got, const Outcome& expectedOutcome) {
        if (!(got == expectedOutcome) && failedCycles.size() < 5)
            failedCycles.push_back(std::string(what) + ": " + describe(got, ""));
    };
    for (const auto until = std::chrono::steady_clock::now() + kRaceTime;
         std::chrono::steady_clock::now() < until; ++cycles) {
        check("attach", outcome(dll.attach()), Outcome{0, 0, expected::kStepAttach});
        check("presence", outcome(presence()), Outcome{0, 0, kStepPresence});
        check("detach", outcome(dll.detach()), Outcome{0, 0, expected::kStepDetach});
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_TRUE(failedCycles.empty()) << failedCycles.front();
    EXPECT_GT(cycles, 10u) << "attach and detach hardly ran";
    uint64_t read = 0, notAttached = 0;
    for (size_t i = 0; i < tallies.size(); ++i) {
        for (const std::string& line : tallies[i].unexpected)
            ADD_FAILURE() << "reader " << i << ", " << line;
        read += tallies[i].read;
        notAttached += tallies[i].notAttached;
    }
    // Both sides of the race were met: reads while attached and while not.
    EXPECT_GT(read, 0u);
    EXPECT_GT(notAttached, 0u);
}

} // namespace
} // namespace tqtest
