// textToNumber and the QQ number range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "program_session.h"
#include "register/qq_number.h"

namespace tv::reg {
namespace {

using test::gbk;

// Unlike checkQqText, this takes the longest number at the start and ignores the rest, so "12 34"
// gives 12. An exponent counts only with digits: "2e-" is 2. Text without a number gives 0, the
// same as a real zero.
TEST(TextToNumber, ReadsTheLeadingDecimalNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12345", 12345},
        {"１２３", 123},
        {"12ab", 12},
        {"", 0},
        {"abc", 0},
        {"-7", -7},
        {"+8", 8},
        {" \t 42", 42},
        {"　42", 42},
        {"0010001", 10001},
        {"1.5", 1.5},
        {"1.", 1},
        {".5", 0.5},
        {".", 0},
        {"-", 0},
        {"1e3", 1000},
        {"1E+2x", 100},
        {"2e", 2},
        {"2e-", 2},
        {"1.5e-1", 0.15},
        {"－１２", -12},
        {"１．５", 1.5},
        {"12 34", 12},
        {"0x1A", 0},
        {"inf", 0},
        {"nan", 0},
        {"2147483648", 2147483648.0},
        {"一二三", 0},
        {"1,000", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(textToNumber(gbk(c.text)), c.value);
    }
    // Compared exactly, because EXPECT_DOUBLE_EQ allows a few units of rounding and would also
    // accept the largest finite double as infinity.
    EXPECT_EQ(textToNumber(gbk("1e999")), std::numeric_limits<double>::infinity());
    EXPECT_EQ(textToNumber(gbk("-1e999")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(textToNumber(gbk("1e-999")), 0.0);
}

// A two-byte character whose trail byte looks like a digit is not read as one.
TEST(TextToNumber, NeverReadsATrailByteAsADigit) {
    // Reading the trail byte 0x31 as "1" could give 15 here; the leading character is no digit, so
    // the result is 0.
    EXPECT_EQ(textToNumber(Text("\xB0\x31"
                                "5")),
              0.0);
    EXPECT_EQ(textToNumber(Text("\xA3")), 0.0);  // a lone lead byte at the end
}

// The fraction is dropped toward zero before the range matters: 2147483647.9 is kept as
// 2147483647, while 2147483648.0 is refused. Numbers above the signed maximum are not wrapped to
// negative ones as fieldOfQq does.
TEST(QqNumber, RefusesWhatTheFieldCannotHold) {
    const struct {
        double number;
        std::optional<std::int32_t> stored;
    } cases[] = {
        {10001, 10001},
        {2147483647, 2147483647},
        {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {2147483647.9, 2147483647},
        {-2147483648.9, std::numeric_limits<std::int32_t>::min()},
        {2147483648.0, std::nullopt},
        {-2147483649.0, std::nullopt},
        {3000000000.0, std::nullopt},
        {12.7, 12},
        {-12.7, -12},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // An empty optional equals no number, so a refusal cannot pass for a stored 0.
        EXPECT_EQ(qqNumberOf(c.number), c.stored);
    }
}

}  // namespace
}  // namespace tv::reg
