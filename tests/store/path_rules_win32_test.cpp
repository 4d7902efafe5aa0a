// Paths on Windows: drives and shares start absolute paths, both separators end a
// component, and a backslash that is the second byte of a GBK character is none.
#include <gtest/gtest.h>

#include "path_rules.h"
#include "text_printer.h"

namespace tv::store {
namespace {

TEST(PathRulesTest, AbsolutePath) {
    const struct {
        const char* path;
        const char* current;
        const char* full;
    } cases[] = {
        {"x.edb", "C:\\cur\\dir", "C:\\cur\\dir\\x.edb"},
        {"../x.edb", "C:\\cur\\dir", "C:\\cur\\x.edb"},
        {"C:/a/./b//c/../d", "D:\\ignored", "C:\\a\\b\\d"},
        {"..\\..\\..\\x", "C:\\a", "C:\\x"},
        {"\\\\server\\share\\m.edb", "C:\\ignored", "\\\\server\\share\\m.edb"},
        // 0xCA 0x5C is one character whose second byte is a backslash.
        {"\xCA\x5C.edb", "C:\\d", "C:\\d\\\xCA\x5C.edb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(absolutePath(Text(c.path), Text(c.current)), Text(c.full));
    }
    EXPECT_TRUE(isAbsolutePath(Text("C:\\x")));
    EXPECT_TRUE(isAbsolutePath(Text("c:/x")));
    EXPECT_TRUE(isAbsolutePath(Text("\\\\s\\x")));
    EXPECT_FALSE(isAbsolutePath(Text("x\\y")));
}

TEST(PathRulesTest, ComponentsEndAtEitherSeparatorOutsideCharacters) {
    EXPECT_EQ(baseNameOf(Text("C:\\d\\x.y.EDB")), Text("x.y"));
    EXPECT_EQ(baseNameOf(Text("C:\\d.e/x")), Text("x"));
    EXPECT_EQ(baseNameOf(Text("C:x.edb")), Text("x"));
    EXPECT_EQ(baseNameOf(Text("C:\\d\\\xCA\x5C.edb")), Text("\xCA\x5C"));
    EXPECT_EQ(withDefaultExtension(Text("C:\\d.x\\a")), Text("C:\\d.x\\a.EDB"));
    EXPECT_EQ(withDefaultExtension(Text("C:\\d\\\xCA\x5C")), Text("C:\\d\\\xCA\x5C.EDB"));
}

}  // namespace
}  // namespace tv::store
