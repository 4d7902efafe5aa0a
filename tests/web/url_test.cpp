// URL rules and the marker helpers: host, port and object name from every URL shape.
#include "web/url.h"
#include "text_literal.h"

#include <gtest/gtest.h>

#include "text_printer.h"

#include "base/text_ops.h"

namespace tv::web {
namespace {

using test::t;

// Pins what the URL and marker helpers return, by direct calls on literal text with no state
// shared between tests. The host comes back in lower case, while the path keeps its case and its
// query and is "/" when the URL has none. UrlHost's second argument cuts the host to its last two
// labels, its third keeps the port.
TEST(UrlTest, HostPortAndPath) {
    struct Case {
        const char* url;
        const char* host;
        const char* hostWithPort;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://a.com/x?y=1", "a.com", "a.com", 80, "/x?y=1"},
        {"a.com/gengxin/kesvo/tallvane.txt", "a.com", "a.com", 80, "/gengxin/kesvo/tallvane.txt"},
        {"HTTPS://WWW.Example.COM/Some/Path", "www.example.com", "www.example.com", 443, "/Some/Path"},
        {"http://a.com:8080/p", "a.com", "a.com:8080", 8080, "/p"},
        {"https://a.com:8443", "a.com", "a.com:8443", 8443, "/"},
        {"http://a.com", "a.com", "a.com", 80, "/"},
        {"a.com:81", "a.com", "a.com:81", 81, "/"},
        {"http://a.com:x/", "a.com", "a.com:x", 0, "/"},
        {"http://127.0.0.1:8931/gengxin/kesvo/tallvane.txt", "127.0.0.1", "127.0.0.1:8931", 8931,
         "/gengxin/kesvo/tallvane.txt"},
        // Hosts that also occur inside the scheme: the path still starts after the host.
        {"http://h/x", "h", "h", 80, "/x"},
        {"HTTPS://S/Y?z", "s", "s", 443, "/Y?z"},
        {"http://tp:81/a", "tp", "tp:81", 81, "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlHost(t(c.url)), t(c.host));
        EXPECT_EQ(UrlHost(t(c.url), false, true), t(c.hostWithPort));
        EXPECT_EQ(UrlPort(t(c.url)), c.port);
        EXPECT_EQ(UrlPath(t(c.url)), t(c.path));
    }
}

TEST(UrlTest, LastTwoLabels) {
    EXPECT_EQ(UrlHost(t("http://www.mail.example.com/"), true), t("example.com"));
    EXPECT_EQ(UrlHost(t("http://localhost/"), true), t("localhost"));
    EXPECT_EQ(UrlHost(t("http://www.example.com:81/"), true, true), t("example.com:81"));
}

TEST(UrlTest, TextBetweenMarkers) {
    const Text html("<a HREF=\"x.htm\">X</a>");
    // In a marker #引号 stands for a double quote, and href finds HREF because case counts only when
    // the fifth argument is true.
    EXPECT_EQ(TextBetween(html, "href=#引号"_gbk, "#引号"_gbk), t("x.htm"));
    EXPECT_EQ(TextBetween(html, "href=#引号"_gbk, "#引号"_gbk, 0, true), t(""));
    EXPECT_EQ(TextBetween(t("[a][b]"), t("["), t("]"), 2), t("b"));
    // Adjacent markers, a missing first marker and a missing last marker all give empty text, so a
    // caller cannot tell them apart.
    EXPECT_EQ(TextBetween(t("ab"), t("a"), t("b")), t(""));
    EXPECT_EQ(TextBetween(t("abc"), t("x"), t("c")), t(""));
    EXPECT_EQ(TextBetween(t("abc"), t("a"), t("x")), t(""));
}

TEST(UrlTest, ValueAfterColon) {
    // The first colon splits the line, so those inside the URL survive, and the blanks at both
    // ends go.
    EXPECT_EQ(ValueAfterColon(t("Location:  http://b.com:81/x ")), t("http://b.com:81/x"));
    EXPECT_EQ(ValueAfterColon(t("no colon")), t(""));
    EXPECT_EQ(ValueAfterColon(t("a:")), t(""));
}

}  // namespace
}  // namespace tv::web
