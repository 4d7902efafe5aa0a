// The path and alias rules of opening, case by case.
#include <gtest/gtest.h>

#include "path_rules.h"

namespace tv::store {
namespace {

TEST(PathRulesTest, AliasCharacterClasses) {
    const std::pair<const char*, bool> cases[] = {
        {"abc", true},
        {"_x", true},
        {"a1", true},
        {"Z_9", true},
        {"\xC0\xFA\xCA\xB7", true},  // 历史: Chinese, lead 0xAA and above
        {"\xCF\xEE\xC4\xBF"
         "0",
         true},  // 项目0
        {"\x81\x40", true},
        {"\xA0\xFE", true},
        {"\xAA\xA1", true},
        {"\xFE\x4F", true},
        {"\xA3\xC1\xA3\xFA", true},  // full-width A and z
        {"\xA3\xDF", true},          // full-width low line
        {"a\xA3\xB0", true},         // a full-width digit after the first character
        {"\xA4\xA1\xA4\xF3", true},  // hiragana, both ends
        {"\xA5\xA1\xA5\xF6", true},  // katakana, both ends
        {"\xA9\x60", true},
        {"1a", false},
        {"\xA3\xB0", false},
        {"\xA3\xB9x", false},
        {".a", false},
        {"a.b", false},
        {"a b", false},
        {"a-b", false},
        {"a$", false},
        {"\xA1\xA1", false},  // full-width space
        {"\xA3\xAE", false},  // full-width period
        {"\xA3\xC0", false},
        {"\xA3\xDB", false},
        {"\xA3\xFB", false},
        {"\xA4\xF4", false},
        {"\xA5\xF7", false},
        {"\xA9\x61", false},
        {"\xA8\xA1", false},
        {"a\xB0", false},  // a lead byte with no second byte
    };
    for (const auto& [alias, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(alias)));
        EXPECT_EQ(isValidAlias(Text(alias)), valid);
    }
}

TEST(PathRulesTest, DefaultExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a", "a.EDB"},         {"a.", "a.EDB"},           {"a.edb", "a.edb"},     {"a.txt", "a.txt"},
        {"d.x/a", "d.x/a.EDB"}, {"/d/a.b.", "/d/a.b.EDB"}, {".hidden", ".hidden"}, {"d/", "d/.EDB"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(withDefaultExtension(Text(path)), Text(want)) << path;
}

TEST(PathRulesTest, BaseName) {
    EXPECT_EQ(baseNameOf(Text("/d/x.y.EDB")), Text("x.y"));
    EXPECT_EQ(baseNameOf(Text("/d.e/x")), Text("x"));
    EXPECT_EQ(baseNameOf(Text("/d/\xC0\xFA.edb")), Text("\xC0\xFA"));
}

}  // namespace
}  // namespace tv::store
