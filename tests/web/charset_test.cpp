// The UTF-8 decision and the conversion with its defaults and skipped bytes.
#include "web/charset.h"
#include "text_literal.h"

#include <gtest/gtest.h>

#include "text_printer.h"

namespace tv::web {
namespace {

using test::b;

// The body and the headers follow different rules. The body must hold lower-case "utf-8" near its
// start, while the headers match in any case and in any field, even a cookie.
TEST(CharsetTest, Utf8Decision) {
    struct Case {
        const char* name;
        Bytes body;
        const char* headers;
        bool utf8;
    };
    // With 499 filler bytes the marker starts at offset 499 and is missed; with 498 it is found,
    // although it then runs on to offset 502. The limit is on where the marker starts, not where
    // it ends.
    const std::string padding(499, 'x');
    const Case cases[] = {
        {"marker at byte 495", b(std::string(494, 'x') + "utf-8"), "HTTP/1.1 200 OK\r\n\r\n", true},
        {"marker at byte 499", b(std::string(498, 'x') + "utf-8"), "HTTP/1.1 200 OK\r\n\r\n", true},
        {"marker at byte 500", b(padding + "utf-8"), "HTTP/1.1 200 OK\r\n\r\n", false},
        {"capitals in the body only", b("<meta charset=UTF-8>"), "HTTP/1.1 200 OK\r\n\r\n", false},
        {"header in capitals", b("plain"), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n", true},
        {"header mentions it elsewhere", b("plain"), "HTTP/1.1 200 OK\r\nSet-Cookie: enc=Utf-8\r\n\r\n", true},
        {"marker after a zero byte", b(std::string("a\0utf-8", 7)), "", true},
        {"neither", b("plain"), "HTTP/1.1 200 OK\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        // Names the failing row in the output; EXPECT_EQ doesn't stop the loop, so later rows
        // still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bodyIsUtf8(c.body, Text(c.headers)), c.utf8);
    }
}

TEST(CharsetTest, DefaultsAreWrittenBack) {
    // Both names start out empty, and the call must fill them in for the caller as well as use
    // them.
    Text from, to;
    const Bytes out = ConvertCharset(b("\xE4\xB8\xAD\xE6\x96\x87 ok"), from, to);  // "中文 ok"
    EXPECT_EQ(from, Text("UTF-8"));
    EXPECT_EQ(to, Text("GBK"));
    EXPECT_EQ(out, b("\xD6\xD0\xCE\xC4 ok"));
}

TEST(CharsetTest, ConversionCases) {
    struct Case {
        const char* name;
        Bytes in;
        const char* from;
        const char* to;
        // Counts bytes of the converted output, not of the input. In "skip three" the input turns
        // into D6 D0 "abc", so dropping three bytes leaves "bc".
        std::optional<int> skip;
        Bytes out;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xFFb"
    // would be read as one escape. In the row where 0x80 leads, it takes the "1" with it, so the
    // pair gives one EF BF BD.
    const Case cases[] = {
        {"ascii unchanged", b("v1.000\r\n"), "UTF-8", "GBK", std::nullopt, b("v1.000\r\n")},
        {"empty", b(""), "UTF-8", "GBK", std::nullopt, b("")},
        {"skip three",
         b("\xE4\xB8\xAD"
           "abc"),
         "UTF-8", "GBK", 3, b("bc")},
        {"skip past the end", b("ab"), "UTF-8", "GBK", 9, b("")},
        {"skip zero", b("ab"), "UTF-8", "GBK", 0, b("ab")},
        {"byte-order mark dropped", b("\xEF\xBB\xBFhi"), "UTF-8", "GBK", std::nullopt, b("hi")},
        {"invalid UTF-8 becomes a question mark",
         b("a\xFF"
           "b"),
         "UTF-8", "GBK", std::nullopt, b("a?b")},
        {"truncated sequence at the end", b("a\xE4\xB8"), "UTF-8", "GBK", std::nullopt, b("a?")},
        {"no GBK form", b("x\xF0\x9F\x98\x80y"), "UTF-8", "GBK", std::nullopt, b("x?y")},
        {"GBK to UTF-8", b("\xD6\xD0"), "GBK", "UTF-8", std::nullopt, b("\xE4\xB8\xAD")},
        {"euro sign has no GBK form",
         b("\xE2\x82\xAC"
           "1"),
         "UTF-8", "gbk", std::nullopt, b("?1")},
        {"0x80 leads a character GBK lacks",
         b("\x80"
           "1"
           "\xD6\xD0\x80"),
         "GBK", "UTF-8", std::nullopt, b("\xEF\xBF\xBD\xE4\xB8\xAD\xEF\xBF\xBD")},
        {"0x80 as a second byte", b("\x81\x80"), "CP936", "UTF-8", std::nullopt, b("\xE4\xBA\x90")},

        {"other sets keep the euro sign", b("\xE2\x82\xAC"), "UTF-8", "UTF-8", std::nullopt, b("\xE2\x82\xAC")},
        {"zero byte kept", b(std::string("a\0b", 3)), "UTF-8", "GBK", std::nullopt, b(std::string("a\0b", 3))},
        {"unknown source set", b("abc"), "NO-SUCH-SET", "GBK", std::nullopt, b("")},
        {"unknown target set", b("abc"), "UTF-8", "NO-SUCH-SET", std::nullopt, b("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh variables for each row, since the call can write to them.
        Text from(c.from), to(c.to);
        EXPECT_EQ(ConvertCharset(c.in, from, to, c.skip), c.out);
        // A name the caller supplies must come back unchanged, even when the set is unknown.
        EXPECT_EQ(from, Text(c.from));
    }
}

TEST(CharsetTest, LargeInputConvertsWhole) {
    // 60000 bytes in and 40000 out. Each character takes three bytes, so cutting the input at a
    // length not divisible by three would split one.
    std::string in;
    for (int i = 0; i < 20000; ++i) in += "\xE4\xB8\xAD";
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "\xD6\xD0";
    EXPECT_EQ(StreamConvert(b(in), Text("UTF-8"), Text("GBK")), b(expected));
}

}  // namespace
}  // namespace tv::web
