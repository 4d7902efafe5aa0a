// Text operations: positions, GBK character boundaries, the space rules and splitting.
#include "base/text_ops.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

// Pins the text operations on raw GBK bytes, mostly through tables of input and expected result.
// Positions count bytes from 1, and -1 means not found. A two-byte character is one unit
// throughout: its trail byte may look like an ASCII letter or half a space, yet is not matched,
// folded or trimmed by itself. The helper t takes bytes as written, so escapes reach the
// operations without a conversion from UTF-8.
Text t(std::string_view bytes) { return Text(bytes); }

// One set of arguments serves both searches: first is what find returns, last what findLast
// returns.
struct FindCase {
    const char* name;
    Text text;
    Text sub;
    int start;
    bool ignoreCase;
    int first;
    int last;
};

// An empty sub gives 1 even with start 2, but -1 when the text is empty too. A start below one
// searches from the beginning.
TEST(TextOpsTest, FindAndFindLast) {
    // "中" is D6 D0; "\xB0\x41" is a character whose trail byte is the letter 'A'.
    const FindCase cases[] = {
        {"plain", t("abcabc"), t("bc"), 1, false, 2, 5},
        {"start inside", t("abcabc"), t("bc"), 3, false, 5, 5},
        {"start below one", t("abcabc"), t("a"), -7, false, 1, 4},
        {"start past the end", t("abc"), t("a"), 4, false, -1, -1},
        {"not found", t("abc"), t("x"), 1, false, -1, -1},
        {"case differs", t("Content-Type"), t("content-type"), 1, false, -1, -1},
        {"ignoring case", t("Content-Type"), t("content-type"), 1, true, 1, 1},
        {"never on a trail byte",
         t("\xB0\x41"
           "A"),
         t("A"), 1, false, 3, 3},
        {"trail byte not folded", t("\xB0\x61"), t("\xB0\x41"), 1, true, -1, -1},
        {"two-byte sub",
         t("a\xD6\xD0"
           "b\xD6\xD0"),
         t("\xD6\xD0"), 1, false, 2, 5},
        {"empty sub", t("abc"), t(""), 2, false, 1, 1},
        {"empty sub on empty text", t(""), t(""), 1, false, -1, -1},
        {"sub longer than text", t("ab"), t("abc"), 1, false, -1, -1},
        {"lone lead byte at the end", t("ab\xB0"), t("\xB0"), 1, false, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find(c.text, c.sub, c.start, c.ignoreCase), c.first);
        // start is a lower bound here as well, not the place to search back from: "a" in "abc"
        // from 4 gives -1.
        EXPECT_EQ(findLast(c.text, c.sub, c.start, c.ignoreCase), c.last);
    }
}

TEST(TextOpsTest, LeftRightMidCut) {
    const Text s = t("hello");
    EXPECT_EQ(left(s, 2), t("he"));
    EXPECT_EQ(left(s, 0), t(""));
    EXPECT_EQ(left(s, -1), t(""));
    EXPECT_EQ(left(s, 99), s);
    EXPECT_EQ(right(s, 3), t("llo"));
    EXPECT_EQ(right(s, 0), t(""));
    EXPECT_EQ(right(s, 99), s);
    EXPECT_EQ(mid(s, 2, 3), t("ell"));
    EXPECT_EQ(mid(s, 4, 99), t("lo"));
    // Position 0 is not moved up to 1, as find does with a low start; the result is empty.
    EXPECT_EQ(mid(s, 0, 2), t(""));
    EXPECT_EQ(mid(s, 6, 1), t(""));
    EXPECT_EQ(mid(s, 1, 0), t(""));
}

TEST(TextOpsTest, SpacesAreAsciiAndFullWidthOnly) {
    const Text wide("\xA1\xA1");
    EXPECT_EQ(trim(t("  a b ") + wide), t("a b"));
    EXPECT_EQ(trim(wide + t(" x") + wide + wide), t("x"));
    // Tabs and line breaks are no spaces to trim, nor to removeAllSpaces below.
    EXPECT_EQ(trim(t("\ta\r\n")), t("\ta\r\n"));
    EXPECT_EQ(trim(t("   ")), t(""));
    // A1 A1 spread over two characters ("\xB0\xA1" then "\xA1\x41") is no space.
    EXPECT_EQ(trim(t("\xB0\xA1\xA1\x41")), t("\xB0\xA1\xA1\x41"));
    EXPECT_EQ(removeAllSpaces(t(" a b") + wide + t("c\t")), t("abc\t"));
    EXPECT_EQ(removeAllSpaces(t("\xB0\xA1\xA1\x41 ")), t("\xB0\xA1\xA1\x41"));
}

TEST(TextOpsTest, LowerCaseLeavesTwoByteCharactersAlone) {
    EXPECT_EQ(lowerCase(t("HTTPS://A.COM/Path")), t("https://a.com/path"));
    // The 41 after B0 is a trail byte; lowering it to 61 would make another character. Only the Z
    // changes.
    EXPECT_EQ(lowerCase(t("\xB0\x41Z")), t("\xB0\x41z"));
}

TEST(TextOpsTest, SplitPieces) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<Text> pieces;
    };
    // A separator at the end adds no empty piece, while a leading or doubled one does: "a;b;"
    // gives two pieces, and so does ";a". Empty text gives no pieces at all.
    const Case cases[] = {
        {"a;b;c", ";", {t("a"), t("b"), t("c")}},
        {"a;;b", ";", {t("a"), t(""), t("b")}},
        {"a;b;", ";", {t("a"), t("b")}},
        {";a", ";", {t(""), t("a")}},
        {"", ";", {}},
        {"a\r\n\r\nb\r\n", "\r\n", {t("a"), t(""), t("b")}},
        {"x=1; y=2", "; ", {t("x=1"), t("y=2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(t(c.text), t(c.separator)), c.pieces);
    }
}

TEST(TextOpsTest, ReplaceAllIsExact) {
    EXPECT_EQ(replaceAll(t("a#b#c"), t("#"), t("--")), t("a--b--c"));
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // third stays.
    EXPECT_EQ(replaceAll(t("aaa"), t("aa"), t("b")), t("ba"));
    EXPECT_EQ(replaceAll(t("Aa"), t("a"), t("x")), t("Ax"));
    EXPECT_EQ(replaceAll(t("abc"), t(""), t("x")), t("abc"));
}

TEST(TextOpsTest, ToIntegerReadsTheLeadingNumber) {
    EXPECT_EQ(toInteger(t("8080")), 8080);
    EXPECT_EQ(toInteger(t("12ab")), 12);
    EXPECT_EQ(toInteger(t("-5")), -5);
    EXPECT_EQ(toInteger(t("")), 0);
    // Text without a leading number gives 0, so the result alone cannot tell it from a real "0".
    EXPECT_EQ(toInteger(t("x1")), 0);
    // Too large a number stops at the limit instead of wrapping.
    EXPECT_EQ(toInteger(t("99999999999999999999999")), INT64_MAX);
    // The digits without their sign are one more than INT64_MAX, so reading them as a positive
    // number first would lose this value.
    EXPECT_EQ(toInteger(t("-9223372036854775808")), INT64_MIN);
}

TEST(TextOpsTest, BytesAndTextEndAtZero) {
    const Bytes bytes{'a', 'b', 0, 'c'};
    EXPECT_EQ(textOfBytes(bytes), t("ab"));
    // The way back adds no closing zero byte.
    EXPECT_EQ(bytesOfText(t("ab")), (Bytes{'a', 'b'}));
    EXPECT_TRUE(equal(t("a"), t("a")));
    EXPECT_FALSE(equal(t("a"), t("A")));
}

}  // namespace
}  // namespace tv
