// The handle owners: which values count as empty, and that releasing keeps
// the thread's last error, also when the close itself fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

class WinHandlesTest : public SandboxTest {};

struct EmptyCase {
    const char* name;
    HANDLE value;
};

const EmptyCase kEmptyValues[] = {
    {"null", nullptr},
    {"INVALID_HANDLE_VALUE", reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))},
};

// A handle value that was valid a moment ago: closing it again fails.
HANDLE closedEventHandle() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    return event;
}

bool isOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

TEST_F(WinHandlesTest, NullAndInvalidHandleValueAreBothEmpty) {
    for (const EmptyCase& c : kEmptyValues) {
        SCOPED_TRACE(c.name);
        tq::UniqueHandle handle(c.value);
        tq::UniqueFile file(c.value);
        EXPECT_FALSE(handle);
        EXPECT_FALSE(file);
        EXPECT_TRUE(handle == nullptr);
        EXPECT_TRUE(file == nullptr);
        // Nothing is closed: the last error stays as it was.
        SetLastError(1234);
        handle.reset();
        file.reset();
        EXPECT_EQ(GetLastError(), 1234u);
    }
}

TEST_F(WinHandlesTest, ResetClosesAndKeepsTheLastError) {
    for (const EmptyCase& c : kEmptyValues) {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        tq::UniqueHandle owner(event);
        EXPECT_TRUE(owner);
        SetLastError(1234);
        owner.reset(c.value);
        EXPECT_EQ(GetLastError(), 1234u);
        EXPECT_FALSE(owner);
        EXPECT_FALSE(isOpenHandle(event));
    }
}

TEST_F(WinHandlesTest, AFailingCloseLeavesTheCallersLastError) {
    {
        tq::UniqueHandle stale(closedEventHandle());
        SetLastError(1234);
        stale.reset();
        EXPECT_EQ(GetLastError(), 1234u);
    }
    {
        tq::UniqueFile stale(closedEventHandle());
        SetLastError(4321);
    } // destroyed here
    EXPECT_EQ(GetLastError(), 4321u);
}

TEST_F(WinHandlesTest, AFileOwnerClosesTheFileAndKeepsTheLastError) {
    const std::wstring path = sandbox.root() + L"\\owned.bin";
    tq::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    SetLastError(5678);
    file.reset();
    EXPECT_EQ(GetLastError(), 5678u);
    // Closed: the file opens again without sharing.
    tq::UniqueFile again(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(again);
}

} // namespace
