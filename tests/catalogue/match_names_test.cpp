// Match names: aliases, file paths, and the names a new match may take.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "catalogue/match_catalogue.h"
#include "program_session.h"

namespace tv::catalogue {
namespace {

using test::gbk;

TEST(MatchNames, AliasIsTheItemIndexInDecimal) {
    EXPECT_EQ(matchAlias(0), gbk("项目0"));
    EXPECT_EQ(matchAlias(12), gbk("项目12"));
}

// Paths on disk are the directory as the system names it and the UTF-8 of the name.
TEST(MatchNames, FilePathLiesInTheProgramDirectory) {
    test::Session s;
    const std::string dir = s.dir();
    const std::string separator = pathSeparator().bytes();
    EXPECT_EQ(s.catalogue.catalogueFilePath(), dir + separator + "lishibisai.edb");
    EXPECT_EQ(s.catalogue.matchFilePath(gbk("2007年9月")), dir + separator + "2007年9月.edb");
    EXPECT_EQ(s.catalogue.matchFilePath(Text()), dir + separator + ".edb");
    EXPECT_EQ(s.catalogue.matchFilePath(Text("\x81\x7F")), std::nullopt);
}

// The accepted name is what the catalogue, the menu and the file all carry: a name
// longer than the catalogue's 20-byte field is cut at a character boundary.
TEST(MatchNames, NewMatchNameRules) {
    const std::string twentyAscii(20, 'a');
    const struct {
        Text typed;
        std::optional<Text> accepted;
    } cases[] = {
        {gbk("2007年9月"), gbk("2007年9月")},
        {Text(), std::nullopt},
        {gbk("   "), std::nullopt},
        {gbk(" 九月 "), gbk(" 九月 ")},
        {gbk("lishibisai"), std::nullopt},  // the catalogue's own file
        {gbk("LiShiBiSai"), std::nullopt},
        {gbk("lishibisai2"), gbk("lishibisai2")},
        {gbk(twentyAscii), gbk(twentyAscii)},
        {gbk(twentyAscii + "b"), gbk(twentyAscii)},
        {gbk("一二三四五六七八九十"), gbk("一二三四五六七八九十")},  // 20 bytes
        {gbk("a一二三四五六七八九十"), gbk("a一二三四五六七八九")},  // 21 -> 19, no half character
        {gbk("一二三四五六七八九十壹"), gbk("一二三四五六七八九十")},
        {gbk("a/b"), std::nullopt},
        {gbk("../x"), std::nullopt},
        {gbk("a\\b"), std::nullopt},
        {gbk("."), std::nullopt},
        {gbk(".."), std::nullopt},
        {gbk("..."), gbk("...")},
        {Text("\x81\x7F"), std::nullopt},         // not GBK: no file name on disk
        {gbk(twentyAscii + "/x"), std::nullopt},  // refused although the cut would drop the "/"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::utf8(c.typed));
        EXPECT_EQ(newMatchName(c.typed), c.accepted);
    }
    // A two-byte character whose trail byte is 0x5C is no path separator.
    const Text trail5c("\x81\x5C");
    ASSERT_TRUE(utf8FromGbk(trail5c).has_value());
    EXPECT_EQ(newMatchName(trail5c), trail5c);
}

}  // namespace
}  // namespace tv::catalogue
