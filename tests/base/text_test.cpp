// GBK text and its UTF-8 conversions at the program's edges.
#include <gtest/gtest.h>

#include "base/text.h"

using namespace tv;

TEST(Text, CutsAtFirstZeroByte) {
    EXPECT_EQ(Text(std::string_view("ab\0cd", 5)).bytes(), "ab");
    EXPECT_EQ(Text::fromBytes(Bytes{'x', 0, 'y'}).bytes(), "x");
}

TEST(Text, LiteralsAreGbk) {
    EXPECT_EQ("历史比赛"_gbk.bytes(), "\xC0\xFA\xCA\xB7\xB1\xC8\xC8\xFC");
    EXPECT_EQ("——"_gbk.bytes(), "\xA1\xAA\xA1\xAA");
    EXPECT_EQ("√"_gbk.bytes(), "\xA1\xCC");
    EXPECT_EQ("！，："_gbk.bytes(), "\xA3\xA1\xA3\xAC\xA3\xBA");
    EXPECT_EQ(&"赢"_gbk, &"赢"_gbk) << "a literal is converted once";
}

TEST(Text, Utf8RoundTrip) {
    auto gbk = gbkFromUtf8("2007年8月");
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->bytes(), "\x32\x30\x30\x37\xC4\xEA\x38\xD4\xC2");
    EXPECT_EQ(utf8FromGbk(*gbk), "2007年8月");
}

TEST(Text, ConversionFailuresReportTheOffset) {
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t offset;
    };
    for (const Case& c : {Case{"no GBK form (emoji)", "ab\xF0\x9F\x98\x80", 2}, Case{"invalid UTF-8", "a\xC3(", 1},
                          Case{"zero byte", std::string("a\0b", 3), 1}}) {
        SCOPED_TRACE(c.name);
        std::size_t bad = 99;
        EXPECT_FALSE(gbkFromUtf8(c.utf8, &bad));
        EXPECT_EQ(bad, c.offset);
    }
    std::size_t bad = 99;
    EXPECT_FALSE(utf8FromGbk(Text("ok\xC4"), &bad)) << "a lone lead byte at the end";
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(utf8FromGbk(Text("\xFF\xFF")));
}

TEST(Text, LossyConversionReplacesBadBytes) {
    EXPECT_EQ(utf8FromGbkLossy(Text("a\xC4")), "a\xEF\xBF\xBD");
    EXPECT_EQ(utf8FromGbkLossy(Text("\xFF"
                                    "b"
                                    "\xC4\xEA")),
              "\xEF\xBF\xBD"
              "b"
              "年");
    // A remark cut inside a character at the end of a line keeps the line's CR LF.
    EXPECT_EQ(utf8FromGbkLossy(Text("\xB9\r\n")), "\xEF\xBF\xBD\r\n");
    EXPECT_EQ(utf8FromGbkLossy(Text("\xB9"
                                    "1")),
              "\xEF\xBF\xBD"
              "1");
}
