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
static_assert(offsetof(RevisionResult, error_code) == 0 && offsetof(RevisionResult, step) == 8,
              "RevisionResult has no value field");

using AttachDetach = DllTest;

TEST_F(AttachDetach, AttachWithoutBackingFileFails) {
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, ERROR_PATH_NOT_FOUND, expected::kStepAttach}))
        << "no data folder";
    createFolders(sandbox.dataFolder());
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, ERROR_FILE_NOT_FOUND, expected::kStepAttach}))
        << "data folder without the file";
}

TEST_F(AttachDetach, AttachTwiceSucceedsTwiceAndDetachEndsIt) {
    writeArea(defaultArea());
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
    char text[16];
    EXPECT_EQ(outcome(dll.read(0, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{0, expected::kNotAttached, expected::kStepRead}));
}

TEST_F(AttachDetach, DetachWithoutAttachSucceedsEveryTime) {
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
}

TEST_F(AttachDetach, ReadBeforeAttachIsNotAttached) {
    char text[16] = "untouched";
    EXPECT_EQ(outcome(dll.read(0, 4, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{0, expected::kNotAttached, expected::kStepRead}));
    EXPECT_STREQ(text, "untouched");
}

TEST_F(AttachDetach, CallAfterFailureShowsNothingOfIt) {
    createFolders(sandbox.dataFolder());
    EXPECT_EQ(dll.attach()->error_code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(outcome(dll.detach()), (Outcome{0, 0, expected::kStepDetach}));
    attachTo(defaultArea());
    char text[16];
    EXPECT_EQ(outcome(dll.read(0, 8, expected::kFormatDecimal, text, sizeof text)),
              (Outcome{4, expected::kSizeMismatch, expected::kStepRead}));
    EXPECT_EQ(outcome(dll.attach()), (Outcome{0, 0, expected::kStepAttach}));
}

TEST_F(AttachDetach, RevisionRecordIsTheOnlyOtherAddress) {
    char a[8], b[8];
    const SoftLumoIpResult* shared = dll.attach();
    EXPECT_EQ(dll.detach(), shared);
    EXPECT_EQ(dll.read(0, 4, 0, a, sizeof a), shared);
    EXPECT_EQ(dll.getConfig(a, sizeof a, b, sizeof b), shared);
    EXPECT_EQ(dll.setConfig(1, 1), shared);
    const RevisionResult* revision = dll.revision(a, sizeof a);
    ASSERT_NE(revision, nullptr);
    EXPECT_NE(static_cast<const void*>(revision), static_cast<const void*>(shared));
    EXPECT_EQ(dll.revision(nullptr, 0), revision);
}

} // namespace
} // namespace tqtest
