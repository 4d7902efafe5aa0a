// Directories given from outside, made absolute without a trailing separator.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/program.h"

namespace tv::app {
namespace {

TEST(Settings, DirectoriesHaveNoTrailingSeparator) {
    EXPECT_EQ(normaliseDirectory("/tmp/a/"), "/tmp/a");
    EXPECT_EQ(normaliseDirectory("/tmp/a/../b"), "/tmp/b");
    EXPECT_EQ(normaliseDirectory("/"), "");
    const std::string relative = normaliseDirectory("some/dir");
    EXPECT_EQ(relative, (std::filesystem::current_path() / "some/dir").string());
}

}  // namespace
}  // namespace tv::app
