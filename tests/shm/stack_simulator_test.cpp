#include "area_fixture.h"

#include "support/child_process.h"

using namespace tqtest;

namespace {

// Records 1, 2, 4 and 69 as the simulator keeps them, read through the lock.
struct Published {
    uint64_t counter = 0;                                   // record 1: tick * 1000003
    uint64_t uptime = 0;                                    // record 2
    uint32_t tick = 0;                                      // record 4
    std::vector<uint8_t> block = std::vector<uint8_t>(128); // record 69: tick + i
};

Published readPublished() {
    Published p;
    EXPECT_EQ(read_data_from_softlumoip_info_area(1, &p.counter, 8, 50), 8u);
    EXPECT_EQ(read_data_from_softlumoip_info_area(2, &p.uptime, 8, 50), 8u);
    EXPECT_EQ(read_data_from_softlumoip_info_area(4, &p.tick, 4, 50), 4u);
    EXPECT_EQ(read_data_from_softlumoip_info_area(69, p.block.data(), 128, 50), 128u);
    return p;
}

// A block written in one piece: all zero (not yet written) or counting up
// from its first byte.
bool wholeBlock(const std::vector<uint8_t>& block) {
    bool zero = true, counting = true;
    for (size_t i = 0; i < block.size(); ++i) {
        zero = zero && block[i] == 0;
        counting = counting && block[i] == static_cast<uint8_t>(block[0] + i);
    }
    return zero || counting;
}

} // namespace

// The simulator publishes into a live shared mapping that this process reads,
// created with the simulator's default accounts.
TEST_F(AreaTest, SimulatorPublishesChangingValuesAndStopsOnRequest) {
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    std::wstring stopEvent = uniqueObjectName(L"stack-stop");
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"), L"--interval 10 --stop-event " +
                                                               stopEvent + L" --ready-event " +
                                                               ready.name());
    ASSERT_TRUE(stack.waitFor(ready)) << "simulator did not create the area";
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    tq::UniqueHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kFallbackMappingName));
    EXPECT_FALSE(static_cast<bool>(local)) << "reader fell back to the file";

    expectMappingOfTheSimulatorsAccounts();

    // Its running state and first values are there before it says it is ready.
    const Published first = readPublished();
    EXPECT_NE(readRecord32(64), 0u) << "the function state at ready";
    EXPECT_NE(first.counter, 0u) << "record 1 at ready";
    EXPECT_NE(first.uptime, 0u) << "record 2 at ready";
    EXPECT_NE(first.tick, 0u) << "record 4 at ready";
    bool counterChanged = false, uptimeChanged = false, tickChanged = false, blockChanged = false;
    // Bounded: the values move every 10 ms.
    for (int i = 0; i < 500 && !(counterChanged && uptimeChanged && tickChanged && blockChanged);
         ++i) {
        const Published now = readPublished();
        EXPECT_EQ(now.counter % 1000003, 0u) << "record 1 torn: " << now.counter;
        EXPECT_TRUE(wholeBlock(now.block)) << "record 69 torn";
        counterChanged = counterChanged || now.counter != first.counter;
        uptimeChanged = uptimeChanged || now.uptime != first.uptime;
        tickChanged = tickChanged || now.tick != first.tick;
        blockChanged = blockChanged || now.block != first.block;
        Sleep(1);
    }
    EXPECT_TRUE(counterChanged) << "record 1";
    EXPECT_TRUE(uptimeChanged) << "record 2";
    EXPECT_TRUE(tickChanged) << "record 4";
    EXPECT_TRUE(blockChanged) << "record 69";
    EXPECT_NE(readRecord32(64), 0u) << "the function state is running";

    ChildProcess stopper(siblingProgram(L"tqzep-stack.exe"), L"--stop --stop-event " + stopEvent);
    EXPECT_EQ(stopper.wait(), 0);
    EXPECT_EQ(stack.wait(), 0);
    EXPECT_EQ(readRecord32(64), 0u) << "stopped state";
}

TEST(StackSimulator, StopWithoutARunningSimulatorFails) {
    ChildProcess stopper(siblingProgram(L"tqzep-stack.exe"),
                         L"--stop --stop-event " + uniqueObjectName(L"nobody"));
    EXPECT_EQ(stopper.wait(), 1);
}

TEST(StackSimulator, BadAccountsAreAUsageError) {
    for (const wchar_t* accounts : {L"SYSTEM", L"SYSTEM:x", L":rw", L"A:r,B:r,C:r,D:r,E:r,F:r"}) {
        ChildProcess stack(siblingProgram(L"tqzep-stack.exe"),
                           std::wstring(L"--accounts ") + accounts);
        EXPECT_EQ(stack.wait(), 2) << narrow(accounts);
    }
}

// A second stack started beside a running one fails and leaves the area to
// it: the first stack's updates go on, and its own stop reason is the one kept.
TEST_F(AreaTest, SecondStackDoesNotSeizeARunningOne) {
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    const std::wstring stopEvent = uniqueObjectName(L"stack-stop");
    ChildProcess first(siblingProgram(L"tqzep-stack.exe"),
                       L"--interval 5 --stop-reason 7 --stop-event " + stopEvent +
                           L" --ready-event " + ready.name());
    ASSERT_TRUE(first.waitFor(ready));
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);

    NamedEvent secondReady(uniqueObjectName(L"second-ready"));
    ChildProcess second(siblingProgram(L"tqzep-stack.exe"),
                        L"--interval 5 --stop-reason 9 --stop-event " +
                            uniqueObjectName(L"second-stop") + L" --ready-event " +
                            secondReady.name());
    // The tick never goes back to the defaults' 0 while the second one tries.
    uint32_t tick = readRecord32(4);
    long secondStatus = -1;
    for (int i = 0; i < 3000 && secondStatus == -1; ++i) {
        uint32_t now = readRecord32(4);
        EXPECT_GE(now, tick) << "the area was reset under the running stack";
        tick = now;
        secondStatus = second.wait(1);
    }
    EXPECT_EQ(secondStatus, 1);
    EXPECT_FALSE(secondReady.wait(0));
    const uint32_t before = readRecord32(4);
    for (int i = 0; i < 500 && readRecord32(4) == before; ++i)
        Sleep(2);
    EXPECT_GT(readRecord32(4), before) << "the running stack's updates stopped landing";

    ChildProcess stopper(siblingProgram(L"tqzep-stack.exe"), L"--stop --stop-event " + stopEvent);
    EXPECT_EQ(stopper.wait(), 0);
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(readRecord32(64), 0u);
    EXPECT_EQ(readRecord32(65), 7u) << "the first stack's stop reason";
}
