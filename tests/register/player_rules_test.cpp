// The QQ number and remark rules: what a QQ text must hold, how the number sits in
// the signed field, and where a remark is cut.
#include <gtest/gtest.h>

#include <limits>

#include "program_session.h"
#include "register/player_rules.h"

namespace tv::reg {
namespace {

using test::gbk;

// In these rows a refused text carries qq 0, so the 12 of "12ab" never comes back as a number.
// Refusals differ by cause: "" is Empty, a lone space is NotWhole, and "-5" is OutOfRange because
// it is a complete number below 1.
TEST(CheckQqText, AcceptsOneWholeNumberOfTheQqRange) {
    const struct {
        const char* text;
        std::uint32_t qq;
        QqProblem problem;
    } cases[] = {
        {"10001", 10001, QqProblem::None},
        {"0010001", 10001, QqProblem::None},
        {"１２３", 123, QqProblem::None},
        {"+8", 8, QqProblem::None},
        {" \t42 ", 42, QqProblem::None},
        {"　42　", 42, QqProblem::None},
        {"1", 1, QqProblem::None},
        {"2147483647", 2147483647U, QqProblem::None},
        {"2147483648", 2147483648U, QqProblem::None},
        {"4294967295", 4294967295U, QqProblem::None},
        {"", 0, QqProblem::Empty},
        {"QQ: 3141592", 0, QqProblem::NotWhole},
        {"abc", 0, QqProblem::NotWhole},
        {"12-3", 0, QqProblem::NotWhole},
        {"12ab", 0, QqProblem::NotWhole},
        {"1.5", 0, QqProblem::NotWhole},
        {"1e3", 0, QqProblem::NotWhole},
        {"12 34", 0, QqProblem::NotWhole},
        {"-", 0, QqProblem::NotWhole},
        {" ", 0, QqProblem::NotWhole},
        {"一二三", 0, QqProblem::NotWhole},
        {"0", 0, QqProblem::OutOfRange},
        {"-0", 0, QqProblem::OutOfRange},
        {"-5", 0, QqProblem::OutOfRange},
        {"4294967296", 0, QqProblem::OutOfRange},
        {"99999999999999999999999", 0, QqProblem::OutOfRange},
        // Past 2^64 and 2^32: never the number a wrap-around leaves (1, 10001).
        {"18446744073709551617", 0, QqProblem::OutOfRange},
        {"18446744073709561617", 0, QqProblem::OutOfRange},
        {"4294977297", 0, QqProblem::OutOfRange},
        {"０００１８４４６７４４０７３７０９５５１６１７", 0, QqProblem::OutOfRange},
        {"－１２", 0, QqProblem::OutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QqCheck check = checkQqText(gbk(c.text));
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.qq, c.qq);
        EXPECT_EQ(check.ok(), c.problem == QqProblem::None);
    }
}

// A two-byte character whose trail byte is a digit ("\xB0\x31") or a lone lead byte is
// never read as a digit.
TEST(CheckQqText, NeverReadsATrailByteAsADigit) {
    // The literal is split because a hex escape takes every hex digit that follows: joined, \x31
    // and 5 would become \x315. The bytes are one two-byte character and then a real 5.
    EXPECT_EQ(checkQqText(Text("\xB0\x31"
                               "5"))
                  .problem,
              QqProblem::NotWhole);
    // The 5 alone would be accepted; the unpaired lead byte after it makes the text NotWhole.
    EXPECT_EQ(checkQqText(Text("5\xB0")).problem, QqProblem::NotWhole);
}

TEST(CheckQqText, EveryRefusalHasItsOwnMessage) {
    // None maps to an empty text. The trailing spaces in the messages below count, since whole
    // strings are compared.
    EXPECT_TRUE(qqProblemMessage(QqProblem::None).empty());
    EXPECT_EQ(qqProblemMessage(QqProblem::Empty), gbk("QQ号码不能为空！   "));
    EXPECT_EQ(qqProblemMessage(QqProblem::NotWhole), gbk("QQ号码只能由数字组成！   "));
    EXPECT_EQ(qqProblemMessage(QqProblem::OutOfRange), gbk("QQ号码超出范围，只能在1到4294967295之间！   "));
}

// A QQ number above 2147483647 does not fit the signed field and is stored minus 2^32: 3141592653
// - 4294967296 = -1153374643. Reading it back adds 2^32, so a negative field stands for a large QQ
// number.
TEST(QqField, HoldsTheLowBitsAndReadsThemUnsigned) {
    const struct {
        std::uint32_t qq;
        std::int32_t stored;
    } cases[] = {
        {1, 1},
        {10001, 10001},
        {2147483647U, std::numeric_limits<std::int32_t>::max()},
        {2147483648U, std::numeric_limits<std::int32_t>::min()},
        {4294967295U, -1},
        {3141592653U, -1153374643},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qq);
        EXPECT_EQ(fieldOfQq(c.qq), c.stored);
        EXPECT_EQ(qqOfField(c.stored), c.qq);
    }
}

TEST(CutRemark, KeepsAtMostFiftyBytesOfWholeCharacters) {
    const std::string fifty(50, 'a');
    // These 24 characters take 48 bytes in GBK, two short of the limit, so one more character just
    // fits and a single byte in front pushes that character over.
    const std::string han24 = [] {
        std::string s;
        for (int i = 0; i < 24; ++i) s += "冠";
        return s;
    }();
    // With "a" in front, the last character would fill bytes 50 and 51, so both go and 49 bytes
    // remain. The 0x80 row is the same: 0x80 pairs with "y" across the limit. A lone lead byte is
    // dropped even from a remark far below 50 bytes.
    const struct {
        const char* name;
        Text remark;
        Text stored;
    } cases[] = {
        {"empty", Text(), Text()},
        {"short", gbk("冠军"), gbk("冠军")},
        {"fifty ASCII bytes", Text(fifty), Text(fifty)},
        {"fifty-one ASCII bytes", Text(fifty + "b"), Text(fifty)},
        {"25 characters are 50 bytes", gbk(han24 + "军"), gbk(han24 + "军")},
        {"a character over the limit goes whole", gbk("a" + han24 + "军"), gbk("a" + han24)},
        {"49 bytes and a character", Text(std::string(49, 'x')) + gbk("冠"), Text(std::string(49, 'x'))},
        {"a lone lead byte at the end", Text("ab\xB9"), Text("ab")},
        {"0x80 counts as a lead byte", Text(std::string(49, 'x') + "\x80" + "y"), Text(std::string(49, 'x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text cut = cutRemark(c.remark);
        EXPECT_EQ(cut, c.stored);
        // The rows are written for 50 bytes, so changing kRemarkBytes means rewriting them too.
        EXPECT_LE(cut.size(), kRemarkBytes);
        EXPECT_EQ(wholeCharacterBytes(c.remark, kRemarkBytes), c.stored.size());
    }
}

}  // namespace
}  // namespace tv::reg
