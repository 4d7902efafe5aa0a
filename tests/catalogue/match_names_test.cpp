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
// longer than the catalogue's 20-byte field is cut at a character boundary. A refused
// name is refused with the message that says why, on every system: names Windows
// cannot give a file too.
TEST(MatchNames, NewMatchNameRules) {
    const std::string twentyAscii(20, 'a');
    const std::string empty = "比赛名称不能为空！   ";
    const std::string character = "比赛名称不能含有 \\ / : * ? \" < > | 等字符！   ";
    const std::string trailing = "比赛名称不能以空格或句点结尾！   ";
    const auto device = [](const char* name) {
        return std::string("“") + name + "”是Windows的设备名，不能用作比赛名称！   ";
    };
    const struct {
        Text typed;
        std::optional<Text> accepted;
        std::string refusal;
    } cases[] = {
        {gbk("2007年9月"), gbk("2007年9月"), ""},
        {Text(), std::nullopt, empty},
        {gbk("   "), std::nullopt, empty},
        {gbk(" 九月"), gbk(" 九月"), ""},
        {gbk(" 九月 "), std::nullopt, trailing},
        {gbk("九月."), std::nullopt, trailing},
        {gbk("lishibisai"), std::nullopt, "“lishibisai”是比赛目录的文件名，不能用作比赛名称！   "},
        {gbk("LiShiBiSai"), std::nullopt, "“lishibisai”是比赛目录的文件名，不能用作比赛名称！   "},
        {gbk("lishibisai2"), gbk("lishibisai2"), ""},
        {gbk(twentyAscii), gbk(twentyAscii), ""},
        {gbk(twentyAscii + "b"), gbk(twentyAscii), ""},
        {gbk(std::string(19, 'a') + " b"), std::nullopt, trailing},      // the cut name ends in the space
        {gbk("一二三四五六七八九十"), gbk("一二三四五六七八九十"), ""},  // 20 bytes
        {gbk("a一二三四五六七八九十"), gbk("a一二三四五六七八九"), ""},  // 21 -> 19, no half character
        {gbk("一二三四五六七八九十壹"), gbk("一二三四五六七八九十"), ""},
        {gbk("a/b"), std::nullopt, character},
        {gbk("../x"), std::nullopt, character},
        {gbk("a\\b"), std::nullopt, character},
        {gbk("."), std::nullopt, trailing},
        {gbk(".."), std::nullopt, trailing},
        {gbk("..."), std::nullopt, trailing},
        {gbk(".九月"), gbk(".九月"), ""},
        {gbk(twentyAscii + "/x"), std::nullopt, character},  // refused although the cut would drop the "/"
        {gbk("a?b"), std::nullopt, character},
        {gbk("a*b"), std::nullopt, character},
        {gbk("a<b"), std::nullopt, character},
        {gbk("a>b"), std::nullopt, character},
        {gbk("a|b"), std::nullopt, character},
        {gbk("a\"b"), std::nullopt, character},
        {gbk("a:b"), std::nullopt, character},
        {gbk("a\tb"), std::nullopt, character},
        {gbk("CON"), std::nullopt, device("CON")},
        {gbk("con"), std::nullopt, device("CON")},
        {gbk("Nul.txt"), std::nullopt, device("NUL")},
        {gbk("aux .九月"), std::nullopt, device("AUX")},
        {gbk("prn"), std::nullopt, device("PRN")},
        {gbk("com1"), std::nullopt, device("COM1")},
        {gbk("LPT9"), std::nullopt, device("LPT9")},
        {gbk("COM0"), gbk("COM0"), ""},
        {gbk("COM10"), gbk("COM10"), ""},
        {gbk("CONSOLE"), gbk("CONSOLE"), ""},
        {gbk("九月CON"), gbk("九月CON"), ""},
        {Text("\x81\x7F"), std::nullopt, "比赛名称含有无法保存的字符！   "},  // not GBK: no file name on disk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::utf8(c.typed));
        EXPECT_EQ(newMatchName(c.typed), c.accepted);
        const std::optional<Text> refusal = refusedMatchName(c.typed);
        EXPECT_EQ(refusal ? test::utf8(*refusal) : std::string(), c.refusal);
    }
    // A two-byte character whose trail byte is 0x5C or 0x7C is neither "\\" nor "|".
    for (const Text& trail : {Text("\x81\x5C"), Text("\x81\x7C")}) {
        ASSERT_TRUE(utf8FromGbk(trail).has_value());
        EXPECT_EQ(newMatchName(trail), trail);
    }
}

}  // namespace
}  // namespace tv::catalogue
