// Directories given from outside, made absolute without a trailing separator, in
// Windows' forms.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/program.h"
#include "temp_dir.h"

namespace tv::app {
namespace {

TEST(Settings, DirectoriesHaveNoTrailingSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\tmp\\a\\", "C:\\tmp\\a"},
        {"C:/tmp/a/../b", "C:\\tmp\\b"},
        {"C:\\tmp\\.\\a", "C:\\tmp\\a"},
        {"C:\\", "C:"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
        {"C:\\\xE5\xB9\xB4\\", "C:\\\xE5\xB9\xB4"},  // UTF-8 in, UTF-8 out
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(normaliseDirectory(given), want) << given;
    const std::string relative = normaliseDirectory("some/dir");
    EXPECT_EQ(relative, test::utf8Of(std::filesystem::current_path() / "some" / "dir"));
}

}  // namespace
}  // namespace tv::app
