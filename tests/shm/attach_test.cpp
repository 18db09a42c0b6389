/*
 * Exercises attaching to and detaching from the area inside the test process, with the backing
 * file laid down in the fixture's sandbox first. A read-only attach uses the shared mapping when
 * another process holds one and otherwise maps the file under a local name; a writable attach
 * fails without the shared mapping. The attachment is state of the whole process, so each call's
 * result depends on the ones before it. Failures are checked through the last error, which has to
 * be read before another API call replaces it.
 */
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
    // A value the defaults do not have: reading 0xCAFE back shows that the view carries the file's
    // contents, not a fresh area.
    setPayload32(area, 7, 0xCAFE);
    writeArea(area);
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(readRecord32(7), 0xCAFEu);
    EXPECT_EQ(readRecord32(0), 1u);
    // The private mapping exists under its local name; the shared one does not.
    tq::UniqueHandle local(
        OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, expected::kFallbackMappingName));
    ASSERT_TRUE(static_cast<bool>(local)) << GetLastError();
    // This process's user may read it, and nobody may do more.
    const std::wstring user = processUserSid();
    ASSERT_FALSE(user.empty());
    // 0x00000004 is FILE_MAP_READ alone. Reading the DACL is why the handle was opened with
    // READ_CONTROL as well.
    expectDacl(kernelObjectDacl(local.get()), false, {{0, 0, 0x00000004, user}});
    tq::UniqueHandle shared(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kSharedMappingName));
    EXPECT_FALSE(static_cast<bool>(shared));
}

TEST_F(AreaTest, SecondReadOnlyAttachSucceedsAndWritableAttachIsRefused) {
    writeDefaultArea();
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    EXPECT_EQ(attach_softlumoip_info_area_readonly(), 1);
    // An existing read-only attachment is neither upgraded nor replaced; a caller that wants to
    // write has to detach first.
    EXPECT_EQ(attach_softlumoip_info_area_writable(), 0);
    EXPECT_EQ(GetLastError(), expected::kAlreadyAttached);
    EXPECT_EQ(readRecord32(0), 1u); // the read-only attachment is still in place
}

TEST_F(AreaTest, WritableAttachHasNoFallback) {
    writeDefaultArea();
    EXPECT_EQ(attach_softlumoip_info_area_writable(), 0);
    // The backing file does exist here, so the error is about the name of the shared mapping,
    // which no process has created.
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
    // The area is in place, so the error can only come from the mode itself and not from a missing
    // file.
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
    // The baseline is taken after one full cycle, so that objects created once do not count as
    // leaks.
    unsigned before = openHandleCount();
    {
        tq::UniqueHandle probe(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_EQ(openHandleCount(), before + 1) << "the handle count must see a new handle";
    }
    // Repetition makes a leak plain: one handle lost per cycle would end at before + 20. The
    // writable attach covers the failure path, which has to close the file it opened.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
        ASSERT_EQ(detach_softlumoip_info_area(), 1);
        ASSERT_EQ(attach_softlumoip_info_area_writable(), 0); // fails after opening the file
    }
    EXPECT_EQ(openHandleCount(), before);
}

// Each step before the view that can fail: the last error left, and the
// lines logged, the step's own under map_view_of_file_object and then the
// attach's under its own name.
TEST_F(AreaTest, AttachFailuresLeaveTheirErrorAndTheirLines) {
    const std::wstring profile = sandbox.allUsersProfile();
    // Keeps the subtraction in padded() from wrapping: even a 439-character profile leaves 450 -
    // 439 - 1 = 10 fill characters.
    ASSERT_LT(profile.size(), 440u);
    // Padded to a length, the sandbox's profile still names its own folder.
    auto padded = [&](size_t length) {
        return profile + L"\\" + std::wstring(length - profile.size() - 1, L'x');
    };
    // The lengths pick the step that fails. 600 exceeds the 512-character expansion buffer; 500
    // fits it but leaves too little room for the data folder; 450 takes the folder and then
    // overflows on the file name. The last two log the same line, since both end in error 206
    // (0xce).
    const struct {
        const char* what;
        std::wstring value;
        DWORD error;
        const char* line; // under map_view_of_file_object
    } cases[] = {
        {"no data folder", profile, 3, "errorCode=0x1100fee100000003, CreateFile failed"},
        {"expansion longer than 512", std::wstring(600, L'y'), 122,
         "errorCode=0x1100fee10000007a, ExpandEnvironmentStrings failed"},
        {"data folder does not fit", padded(500), 206,
         "errorCode=0x1100fee1000000ce, wcsncat_s failed. errno=0x50"},
        {"file name does not fit", padded(450), 206,
         "errorCode=0x1100fee1000000ce, wcsncat_s failed. errno=0x50"},
    };
    ASSERT_EQ(log_start(), 1);
    std::vector<std::string> expectedLines;
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"ALLUSERSPROFILE", c.value.c_str());
        SetLastError(0);
        EXPECT_EQ(attach_softlumoip_info_area_readonly(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(can_access_shm(expected::kModeReadOnly), 0) << c.what;
        char code[20];
        // Eight hex digits form the low half of the logged code: 206 becomes 000000ce, hence
        // 0x1100fe61000000ce.
        snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(c.error));
        expectedLines.push_back(
            std::string("[Error], FILE=lumoShmAccessPrvInfo, FUNC=map_view_of_file_object, ") +
            c.line);
        expectedLines.push_back("[Error], FILE=lumoShmAccessPrvInfo, "
                                "FUNC=attach_softlumoip_info_area_readonly, errorCode=0x1100fe61" +
                                std::string(code) + ", map_view_of_file_object failed (readonly)");
    }
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", profile.c_str());
    std::vector<std::string> lines;
    // The can_access_shm checks in the loop are not part of the expected lines, so theirs are
    // dropped. What remains must match in order, two lines per case.
    for (const std::string& line : stopLoggingAndReadLog(sandbox))
        if (line.find("FUNC=can_access_shm") == std::string::npos)
            lines.push_back(withoutTimeAndLine(line));
    EXPECT_EQ(lines, expectedLines);
}

TEST_F(AreaTest, ReaderSeesWriterProcessChangesThroughSharedMapping) {
    writeDefaultArea();
    NamedEvent ready(uniqueObjectName(L"ready")), write(uniqueObjectName(L"write")),
        written(uniqueObjectName(L"written")), quit(uniqueObjectName(L"quit"));
    ChildProcess writer(siblingProgram(L"shm_peer.exe"), L"writer " + ready.name() + L" " +
                                                             write.name() + L" " + written.name() +
                                                             L" " + quit.name());
    // Attaching before the writer reports ready could find no shared mapping and end in the
    // fallback, which the test rules out below.
    ASSERT_TRUE(writer.waitFor(ready)) << "writer did not start";
    ASSERT_EQ(attach_softlumoip_info_area_readonly(), 1);
    tq::UniqueHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, expected::kFallbackMappingName));
    EXPECT_FALSE(static_cast<bool>(local)) << "the reader used the fallback";
    EXPECT_EQ(readRecord32(10), 0u);
    write.set();
    // Without this wait the read could run ahead of the writer and still see the 0 checked above.
    ASSERT_TRUE(written.wait());
    EXPECT_EQ(readRecord32(10), 0x1234u);
    // The write went to the mapping only; the reader saw it live, not via the file.
    quit.set();
    EXPECT_EQ(writer.wait(), 0);
}
