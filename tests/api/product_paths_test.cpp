// The two installed files the exports read, by the paths the library builds.
#include <gtest/gtest.h>

#include "api/product_paths.h"
#include "support/expected_names.h"
#include "support/sandbox.h"

namespace {

// Wine finds a file whatever the case of its name, and the exports never
// create these files, so the case of "platform" can only be seen here.
TEST(ProductPaths, SpelledAsInstalled) {
    EXPECT_EQ(std::string(tqzep_api::kRevisionRelativePath),
              tqtest::narrow(tqtest::expected::kRevisionBelowProgramFiles));
    EXPECT_EQ(std::string(tqzep_api::kConfigRelativePath),
              tqtest::narrow(tqtest::expected::kStackConfigBelowProfile));
}

} // namespace
