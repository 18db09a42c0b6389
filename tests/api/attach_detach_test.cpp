// Result records, steps and the attach/detach exports.
#include <gtest/gtest.h>

#include <cstddef>

#include "dll_fixture.h"
#include "support/area_file.h"

namespace tqtest {
namespace {

// The records' layout is what tools compiled against the header rely on.
static_assert(offsetof(SoftLumoIpResult, value) == 0 &&
                  offsetof(SoftLumoIpResult, error_code) == 8 &&
                  offsetof(SoftLumoIpResult, step) == 16,
              "SoftLumoIpResult layout");
// With no value in front, both members sit 8 bytes lower than in SoftLumoIpResult: error_code at 0
// instead of 8, step at 8 instead of 16. A tool must therefore not read one record through a
// pointer to the other.
static_assert(offsetof(RevisionResult, error_code) == 0 && offsetof(RevisionResult, step) == 8,
              "RevisionResult has no value field");

// Tools compile these names into their checks of a result.
TEST(PublicHeader, NamesTheLibrarysCodesStepsAndFormats) {
    // The expected values are written out as numbers, so a constant renumbered in the header fails
    // here even when library and tests are rebuilt together.
    const struct {
        const char* name;
        uint64_t header;
        uint64_t value;
    } names[] = {
        {"TQZEP_ERR_CONFIG_FILE_MISSING", TQZEP_ERR_CONFIG_FILE_MISSING, 0x20000105},
        {"TQZEP_ERR_SIZE_MISMATCH", TQZEP_ERR_SIZE_MISMATCH, 0x20000108},
        {"TQZEP_ERR_INVALID_FORMAT", TQZEP_ERR_INVALID_FORMAT, 0x2000010A},
        {"TQZEP_ERR_NO_BUFFER", TQZEP_ERR_NO_BUFFER, 0x2000010B},
        {"TQZEP_ERR_BUFFER_TOO_SMALL", TQZEP_ERR_BUFFER_TOO_SMALL, 0x2000010C},
        {"TQZEP_ERR_DOMAIN_OUT_OF_RANGE", TQZEP_ERR_DOMAIN_OUT_OF_RANGE, 0x2047FF04},
        {"TQZEP_ERR_NO_PERMISSION", TQZEP_ERR_NO_PERMISSION, 0x2000000D},
        {"TQZEP_ERR_CORRUPTED_RECORD", TQZEP_ERR_CORRUPTED_RECORD, 0x2000000E},
        {"TQZEP_ERR_INVALID_ARGUMENT", TQZEP_ERR_INVALID_ARGUMENT, 0x20000016},
        {"TQZEP_ERR_NOT_ATTACHED", TQZEP_ERR_NOT_ATTACHED, 0x20000110},
        {"TQZEP_ERR_INVALID_ACCESS_MODE", TQZEP_ERR_INVALID_ACCESS_MODE, 0x20000117},
        {"TQZEP_ERR_ALREADY_ATTACHED", TQZEP_ERR_ALREADY_ATTACHED, 0x2000011C},
        {"TQZEP_ERR_FILE_NOT_OPENED", TQZEP_ERR_FILE_NOT_OPENED, 0x2000011D},
        {"TQZEP_ERR_STACK_RUNNING", TQZEP_ERR_STACK_RUNNING, 0x20000121},
        {"TQZEP_ERR_NOT_PLAIN_FILE", TQZEP_ERR_NOT_PLAIN_FILE, 0x20000122},
        {"TQZEP_ERR_UNTRUSTED_OWNER", TQZEP_ERR_UNTRUSTED_OWNER, 0x20000123},
        {"TQZEP_STEP_ATTACH", TQZEP_STEP_ATTACH, 1},
        {"TQZEP_STEP_DETACH", TQZEP_STEP_DETACH, 2},
        {"TQZEP_STEP_READ", TQZEP_STEP_READ, 3},
        {"TQZEP_STEP_REVISION", TQZEP_STEP_REVISION, 4},
        {"TQZEP_STEP_REVISION_FILE_NOT_OPENED", TQZEP_STEP_REVISION_FILE_NOT_OPENED, 5},
        {"TQZEP_STEP_ENVIRONMENT_NOT_READ", TQZEP_STEP_ENVIRONMENT_NOT_READ, 7},
        {"TQZEP_STEP_GET_CONFIG", TQZEP_STEP_GET_CONFIG, 8},
        {"TQZEP_STEP_SET_CONFIG", TQZEP_STEP_SET_CONFIG, 9},
        {"TQZEP_STEP_KEY_NOT_READ", TQZEP_STEP_KEY_NOT_READ, 10},
        {"TQZEP_STEP_KEY_NOT_WRITTEN", TQZEP_STEP_KEY_NOT_WRITTEN, 11},
        {"TQZEP_STEP_CONFIG_FILE_MISSING", TQZEP_STEP_CONFIG_FILE_MISSING, 12},
        {"TQZEP_STEP_PRESENCE", TQZEP_STEP_PRESENCE, 13},
        {"TQZEP_STEP_STACK_PROCESS", TQZEP_STEP_STACK_PROCESS, 14},
        {"TQZEP_FORMAT_DECIMAL", TQZEP_FORMAT_DECIMAL, 0},
        {"TQZEP_FORMAT_HEX", TQZEP_FORMAT_HEX, 1},
        {"TQZEP_FORMAT_BOOL", TQZEP_FORMAT_BOOL, 2},
        {"TQZEP_FORMAT_DUMP", TQZEP_FORMAT_DUMP, 3},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.header, n.value) << n.name;
}

using AttachDetach = DllTest;

// The two system codes tell the cases apart: a missing folder gives ERROR_PATH_NOT_FOUND, and a
// folder without the file gives ERROR_FILE_NOT_FOUND.
TEST_F(AttachDetach, AttachWithoutBackingFileFails) {
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, ERROR_PATH_NOT_FOUND, expected::kStepAttach}))
        << "no data folder";
    createFolders(sandbox.dataFolder());
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, ERROR_FILE_NOT_FOUND, expected::kStepAttach}))
        << "data folder without the file";
}

// Attachments are not counted: after two attaches a single detach ends the attachment, which the
// read that follows proves by failing with kNotAttached.
TEST_F(AttachDetach, AttachTwiceSucceedsTwiceAndDetachEndsIt) {
    writeArea(defaultArea());
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
    char text[16];
    EXPECT_EQ(outcome(dll.read(0, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{0, expected::kNotAttached, expected::kStepRead}));
}

// A detach with nothing attached is no error. TearDown relies on being able to detach whatever
// state a test has left.
TEST_F(AttachDetach, DetachWithoutAttachSucceedsEveryTime) {
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
}

TEST_F(AttachDetach, ReadBeforeAttachIsNotAttached) {
    // A known text in the buffer shows that a refused read leaves it alone, without even writing
    // an empty string.
    char text[16] = "untouched";
    EXPECT_EQ(outcome(dll.read(0, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{0, expected::kNotAttached, expected::kStepRead}));
    EXPECT_STREQ(text, "untouched");
}

// The exports share one result record, so a field that a call failed to reset would still show the
// call before. Each failure here is followed by a success that must read as all zeros but for its
// step.
TEST_F(AttachDetach, CallAfterFailureShowsNothingOfIt) {
    createFolders(sandbox.dataFolder());
    EXPECT_EQ(dll.attach()->error_code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
    attachTo(defaultArea());
    char text[16];
    // Record 0 is asked for with 8 bytes instead of 4. This failure also sets value, to 4, so the
    // attach after it has to clear value as well as error_code.
    EXPECT_EQ(outcome(dll.read(0, 8, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{4, expected::kSizeMismatch, expected::kStepRead}));
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
}

// Only addresses are compared, not outcomes: the sandbox has no backing file, so the attach fails,
// and the shared record must come back all the same. Because each of these calls returns the same
// address, a caller has to copy a result before the next call, as outcome() does.
TEST_F(AttachDetach, RevisionRecordIsTheOnlyOtherAddress) {
    char a[8], b[8];
    const SoftLumoIpResult* shared = dll.attach();
    EXPECT_EQ(dll.detach(), shared);
    EXPECT_EQ(dll.read(0, 4, 0, a, sizeof a), shared);
    EXPECT_EQ(dll.getConfig(a, sizeof a, b, sizeof b), shared);
    EXPECT_EQ(dll.setConfig(1, 1), shared);
    const RevisionResult* revision = dll.revision(a, sizeof a);
    ASSERT_NE(revision, nullptr);
    // Having its own record, a revision call does not overwrite the result of an attach or a read
    // that the caller still holds.
    EXPECT_NE(static_cast<const void*>(revision), static_cast<const void*>(shared));
    // Even without a buffer the call returns its record and not null, so the caller can look at
    // error_code without checking the pointer first.
    EXPECT_EQ(dll.revision(nullptr, 0), revision);
}

} // namespace
} // namespace tqtest
