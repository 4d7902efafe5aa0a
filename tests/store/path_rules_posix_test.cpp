// Absolute paths on POSIX systems: "/" starts and separates them.
#include <gtest/gtest.h>

#include "path_rules.h"
#include "text_printer.h"

namespace tv::store {
namespace {

TEST(PathRulesTest, AbsolutePath) {
    EXPECT_EQ(absolutePath(Text("x.edb"), Text("/cur/dir")), Text("/cur/dir/x.edb"));
    EXPECT_EQ(absolutePath(Text("../x.edb"), Text("/cur/dir")), Text("/cur/x.edb"));
    EXPECT_EQ(absolutePath(Text("/a/./b//c/../d"), Text("/ignored")), Text("/a/b/d"));
    EXPECT_EQ(absolutePath(Text("../../../x"), Text("/a")), Text("/x"));
    EXPECT_TRUE(isAbsolutePath(Text("/x")));
    EXPECT_FALSE(isAbsolutePath(Text("x/y")));
    EXPECT_FALSE(isAbsolutePath(Text("C:\\x")));
}

}  // namespace
}  // namespace tv::store
