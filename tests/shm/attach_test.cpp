#include "area_fixture.h"

#include "support/child_process.h"
#include "support/log_files.h"

using namespace tqtest;

TEST_F(AreaTest, AttachWithoutBackingFileFailsWithFileNotFound) {
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)); // no data folder yet
    createFolders(sandbox.dataFolder());
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(AreaTest, ReadOnlyAttachFallsBackToPrivateMappingOfTheFile) {
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 7, 0xCAFE);
    writeArea(area);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(readRecord32(7), 0xCAFEu);
    EXPECT_EQ(readRecord32(0), 1u);
    // The private mapping exists under its local name; the shared one does not.
    tq::UniqueHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kFallbackMappingName));
    EXPECT_TRUE(static_cast<bool>(local));
    tq::UniqueHandle shared(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kSharedMappingName));
    EXPECT_FALSE(static_cast<bool>(shared));
}

TEST_F(AreaTest, SecondReadOnlyAttachSucceedsAndWritableAttachIsRefused) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(attach_softlumoip_info_area_writable(), 0);
    EXPECT_EQ(GetLastError(), expected::kAlreadyAttached);
    EXPECT_EQ(readRecord32(0), 1u); // the read-only attachment is still in place
}

TEST_F(AreaTest, WritableAttachHasNoFallback) {
    writeDefaultArea();
    EXPECT_EQ(attach_softlumoip_info_area_writable(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(can_access_shm(expected::kModeReadOnly), 0);
    EXPECT_EQ(GetLastError(), expected::kNotAttached);
}

TEST_F(AreaTest, DetachTwiceSucceedsTwice) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(detach_softlumoip_info_area(), 1);
    EXPECT_EQ(detach_softlumoip_info_area(), 1);
    EXPECT_EQ(can_access_shm(expected::kModeReadOnly), 0);
    EXPECT_EQ(GetLastError(), expected::kNotAttached);
}

TEST_F(AreaTest, InvalidAccessModeIsRejected) {
    writeDefaultArea();
    for (uint16_t mode : {0, 3, 0xFFFF}) {
        EXPECT_EQ(map_view_of_file_object(mode), 0);
        EXPECT_EQ(GetLastError(), expected::kInvalidArgument);
    }
}

TEST_F(AreaTest, AttachDetachCyclesLeaveNoHandleOpen) {
    writeDefaultArea();
    // The first cycle may create lasting objects of the runtime or the logger.
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    ASSERT_EQ(detach_softlumoip_info_area(), 1);
    unsigned before = openHandleCount();
    {
        tq::UniqueHandle probe(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_EQ(openHandleCount(), before + 1) << "the handle count must see a new handle";
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        ASSERT_EQ(detach_softlumoip_info_area(), 1);
        ASSERT_EQ(attach_softlumoip_info_area_writable(), 0); // fails after opening the file
    }
    EXPECT_EQ(openHandleCount(), before);
}

TEST_F(AreaTest, ProfileTooLongForThePathFailsWithAnError) {
    writeDefaultArea();
    std::wstring longProfile = sandbox.allUsersProfile() + L"\\" + std::wstring(480, L'x');
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", longProfile.c_str());
    SetLastError(0);
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    EXPECT_NE(GetLastError(), 0u);
    std::wstring hugeProfile(600, L'y');
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", hugeProfile.c_str());
    SetLastError(0);
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(AreaTest, FailedStepsAreReportedUnderTheAttachOperation) {
    ASSERT_EQ(log_start(), 1);
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0); // no backing file
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", std::wstring(600, L'y').c_str());
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    // Expands within the 512 characters, then the data folder does not fit.
    const std::wstring profile = sandbox.allUsersProfile() + L"\\";
    ASSERT_LT(profile.size(), 500u);
    SetEnvironmentVariableW(L"ALLUSERSPROFILE",
                            (profile + std::wstring(500 - profile.size(), L'x')).c_str());
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0);
    std::vector<std::string> log = stopLoggingAndReadLog(sandbox);
    const struct {
        const char* message;
        const char* function;
        const char* code;
    } expected[] = {
        {"CreateFile failed", "map_view_of_file_object", "1100fee100000003"},
        {"ExpandEnvironmentStrings failed", "map_view_of_file_object", "1100fee10000007a"},
        {"wcsncat_s failed. errno=0x50", "map_view_of_file_object", "1100fee1000000ce"},
        {"map_view_of_file_object failed (readonly)", "attach_softlumoip_info_area_readonly",
         nullptr},
    };
    for (const auto& e : expected) {
        std::vector<std::string> lines = linesWith(log, std::string(", ") + e.message);
        ASSERT_FALSE(lines.empty()) << e.message;
        EXPECT_NE(lines[0].find(std::string("FUNC=") + e.function + ", LINE="), std::string::npos)
            << lines[0];
        if (e.code) {
            EXPECT_NE(lines[0].find(std::string("errorCode=0x") + e.code), std::string::npos)
                << lines[0];
        }
    }
}

TEST_F(AreaTest, ReaderSeesWriterProcessChangesThroughSharedMapping) {
    writeDefaultArea();
    NamedEvent ready(uniqueObjectName(L"ready")), write(uniqueObjectName(L"write")),
        written(uniqueObjectName(L"written")), quit(uniqueObjectName(L"quit"));
    ChildProcess writer(siblingProgram(L"shm_peer.exe"), L"writer " + ready.name() + L" " +
                                                             write.name() + L" " + written.name() +
                                                             L" " + quit.name());
    ASSERT_TRUE(writer.waitFor(ready)) << "writer did not start";
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    tq::UniqueHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kFallbackMappingName));
    EXPECT_FALSE(static_cast<bool>(local)) << "the reader used the fallback";
    EXPECT_EQ(readRecord32(10), 0u);
    write.set();
    ASSERT_TRUE(written.wait());
    EXPECT_EQ(readRecord32(10), 0x1234u);
    // The write went to the mapping only; the reader saw it live, not via the file.
    quit.set();
    EXPECT_EQ(writer.wait(), 0);
}

TEST(ProcessEnd, FailedHandleCloseEndsTheProcessWithStatusOne) {
    ChildProcess peer(siblingProgram(L"shm_peer.exe"), L"fatal-close");
    EXPECT_EQ(peer.wait(), 1);
}
