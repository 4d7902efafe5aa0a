// GBK text and its UTF-8 conversions at the program's edges.
#include <gtest/gtest.h>

#include "base/text.h"
#include "base/text_ops.h"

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

// One rule for the whole program: a byte of 0x80 or more starts a two-byte character,
// so 0x80 is the lead byte of a character GBK does not have (the platforms' converters
// would read it alone, as the euro sign).
TEST(Text, Byte0x80LeadsACharacterEverywhere) {
    std::size_t bad = 99;
    EXPECT_FALSE(utf8FromGbk(Text("ab\x80"), &bad));
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(utf8FromGbk(Text("\xC4\xEA\x80"
                                  "1"),
                             &bad));
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(utf8FromGbk(Text("\xFF\x80"), &bad)) << "an earlier bad byte is reported first";
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(utf8FromGbk(Text("\x81\x80")), "\xE4\xBA\x90") << "0x80 as a second byte";

    EXPECT_FALSE(gbkFromUtf8("\xE2\x82\xAC", &bad)) << "the euro sign has no GBK form";
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(
        gbkFromUtf8("a年\xE2\x82\xAC"
                    "1",
                    &bad));
    EXPECT_EQ(bad, 4u);
    EXPECT_FALSE(gbkFromUtf8("\xF0\x9F\x98\x80\xE2\x82\xAC", &bad)) << "the first bad character is reported";
    EXPECT_EQ(bad, 0u);

    // Shown lossily, 0x80 goes with a byte that can follow a lead byte, as other lead
    // bytes do, and leaves a CR after it alone.
    EXPECT_EQ(utf8FromGbkLossy(Text("x\x80"
                                    "A"
                                    "\xC4\xEA")),
              "x\xEF\xBF\xBD"
              "年");
    EXPECT_EQ(utf8FromGbkLossy(Text("x\x80\r\n")), "x\xEF\xBF\xBD\r\n");
    EXPECT_EQ(utf8FromGbkLossy(Text("x\x80")), "x\xEF\xBF\xBD");

    // The text operations agree: the "1" after 0x80 is its second byte.
    const Text text(
        "\x80"
        "1"
        "1");
    EXPECT_EQ(characterLength(text.view(), 0), 2u);
    EXPECT_EQ(find(text, Text("1")), 3);
    EXPECT_EQ(findLead0x80(text.view()), 0u);
    EXPECT_EQ(findLead0x80("\x81\x80\x80"), 2u);
    EXPECT_EQ(findLead0x80("ab"), 2u);
}
