#include "area_fixture.h"

#include "support/child_process.h"

using namespace tqtest;

// The simulator publishes into a live shared mapping that this process reads.
TEST_F(AreaTest, SimulatorPublishesChangingValuesAndStopsOnRequest) {
    NamedEvent ready(uniqueObjectName(L"stack-ready"));
    std::wstring stopEvent = uniqueObjectName(L"stack-stop");
    ChildProcess stack(siblingProgram(L"tqzep-stack.exe"),
                       L"--interval 10 --accounts SYSTEM:rw,Users:r --stop-event " + stopEvent +
                           L" --ready-event " + ready.name());
    ASSERT_TRUE(stack.waitFor(ready)) << "simulator did not create the area";
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    tq::UniqueHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kFallbackMappingName));
    EXPECT_FALSE(static_cast<bool>(local)) << "reader fell back to the file";

    uint32_t first = readRecord32(4);
    uint32_t later = first;
    // Bounded: the counter moves every 10 ms.
    for (int i = 0; i < 500 && later == first; ++i) {
        Sleep(10);
        later = readRecord32(4);
    }
    EXPECT_NE(later, first) << "record 4 did not change";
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
