// What reaches a real server from the WinINet client: PageFetch against the loopback
// server, checked on the raw request bytes.
#include <gtest/gtest.h>

#include "loopback_http_server.h"
#include "text_printer.h"
#include "web/page_fetch.h"
#include "web/wininet_client.h"

namespace tv::web {
namespace {

using test::LoopbackHttpServer;

Text t(std::string_view s) { return Text(s); }

class WinInetWireTest : public ::testing::Test {
protected:
    WinInetHttpClient client;
    LoopbackHttpServer server;

    Text fetch(const std::string& url, const PageFetchArgs& args = {}) { return PageFetch(t(url), args, client); }
};

TEST_F(WinInetWireTest, VersionCheckRequestByteForByte) {
    server.reply(LoopbackHttpServer::ok("v1.000"));
    const std::string url = server.url("/gengxin/kesvo/tallvane.txt");
    EXPECT_EQ(fetch(url), t("v1.000"));
    // The same bytes as the libcurl client sends.
    EXPECT_EQ(server.lastRequest(),
              "GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n"
              "Host: " +
                  server.hostPort() +
                  "\r\n"
                  "User-Agent: " +
                  DefaultUserAgent().bytes() +
                  "\r\n"
                  "Referer: " +
                  url +
                  "\r\n"
                  "Accept: */*\r\n"
                  "Accept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "\r\n");
}

// Where WinINet's request line differs from the libcurl client's: it resolves "." and
// ".." in the object name, and sends bytes of 0x80 and above as they are.
TEST_F(WinInetWireTest, RequestLineFromEveryUrlShape) {
    struct Case {
        std::string url;
        std::string requestLine;
    };
    const std::string hp = server.hostPort();
    const Case cases[] = {
        {hp + "/a/B?c=1&d=E", "GET /a/B?c=1&d=E HTTP/1.1\r\n"},  // no scheme
        {"HTTP://" + hp + "/Mixed/Case", "GET /Mixed/Case HTTP/1.1\r\n"},
        {"http://" + hp, "GET / HTTP/1.1\r\n"},                                  // ends after the port
        {"http://" + hp + "/a/../b", "GET /b HTTP/1.1\r\n"},                     // curl: "/a/../b"
        {"http://" + hp + "/x y/\xD6\xD0", "GET /x%20y/\xD6\xD0 HTTP/1.1\r\n"},  // curl: "/x%20y/%D6%D0"
    };
    server.reply(LoopbackHttpServer::ok("ok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(fetch(c.url), t("ok"));
        const std::string request = server.lastRequest();
        EXPECT_EQ(request.substr(0, c.requestLine.size()), c.requestLine);
        EXPECT_NE(request.find("\r\nHost: " + hp + "\r\n"), std::string::npos);
    }
}

// WinINet keeps one line per header name: the caller's User-Agent line stands for the
// session's agent, and a later line of a name replaces an earlier one, so the caller's
// "accept:" gives way to the default "Accept:" appended after it. An empty value gets
// a space after its colon.
TEST_F(WinInetWireTest, CallerHeadersAsWinInetMergesThem) {
    server.reply(LoopbackHttpServer::ok("ok"));
    Text headers("user-agent: Bot/2\r\naccept: text/html\r\nX-Empty:\r\nReferer: http://elsewhere/");
    PageFetchArgs args;
    args.extraHeaders = &headers;
    EXPECT_EQ(fetch(server.url("/p"), args), t("ok"));
    EXPECT_EQ(server.lastRequest(),
              "GET /p HTTP/1.1\r\n"
              "Host: " +
                  server.hostPort() +
                  "\r\n"
                  "user-agent: Bot/2\r\n"
                  "X-Empty: \r\n"
                  "Referer: http://elsewhere/\r\n"
                  "Accept: */*\r\n"
                  "Accept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "\r\n");
}

TEST_F(WinInetWireTest, BodiesOnTheWire) {
    struct Case {
        const char* name;
        int method;
        const char* postText;
        std::string postBytes;
        std::string start;
        std::string body;
    };
    const std::string big(3000, 'q');
    const Case cases[] = {
        {"POST from postText", 1, "abc", "", "POST /p HTTP/1.1\r\n", "abc"},
        {"method 2: GET with a body", 2, "abc", "", "GET /p HTTP/1.1\r\n", "abc"},
        {"body with a zero byte", 1, "", std::string("a\0b", 3), "POST /p HTTP/1.1\r\n", std::string("a\0b", 3)},
        {"body over 1024 bytes", 1, "", big, "POST /p HTTP/1.1\r\n", big},
        {"POST with nothing", 1, "", "", "POST /p HTTP/1.1\r\n", ""},
    };
    server.reply(LoopbackHttpServer::ok("ok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes postBytes(c.postBytes.begin(), c.postBytes.end());
        PageFetchArgs args;
        args.method = c.method;
        args.postText = t(c.postText);
        args.postBytes = &postBytes;
        EXPECT_EQ(fetch(server.url("/p"), args), t("ok"));
        const std::string request = server.lastRequest();
        EXPECT_EQ(request.substr(0, c.start.size()), c.start);
        // WinINet puts the length right after the Host line.
        EXPECT_NE(request.find("\r\nHost: " + server.hostPort() +
                               "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos)
            << request;
        EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), c.body);
        EXPECT_EQ(std::string(postBytes.begin(), postBytes.end()), c.body);
    }
}

TEST_F(WinInetWireTest, LongBodyWholeAndZeroByteEndsIt) {
    std::string longBody;
    for (int i = 0; longBody.size() < 5000; ++i) longBody += std::to_string(i) + ",";
    server.reply(LoopbackHttpServer::ok(longBody));
    server.reply(LoopbackHttpServer::ok(std::string("v1.000\0tail", 11)));
    EXPECT_EQ(fetch(server.url("/long")), t(longBody));
    EXPECT_EQ(fetch(server.url("/zero")), t("v1.000"));
}

TEST_F(WinInetWireTest, GivenCookiesGoAsTheCallersLineOnly) {
    server.reply(LoopbackHttpServer::ok("ok", "Set-Cookie: u=7; Path=/\r\n"));
    Text carried("k=v");
    PageFetchArgs args;
    args.cookies = &carried;
    (void)fetch(server.url("/c"), args);
    const std::string request = server.lastRequest();
    EXPECT_EQ(request.find("Cookie:"), request.rfind("Cookie:"));
    EXPECT_NE(request.find("\r\nCookie: k=v\r\n"), std::string::npos);
    EXPECT_EQ(carried, t("u=7; k=v"));
}

TEST_F(WinInetWireTest, RedirectsFollowedUnlessNoRedirect) {
    const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: " + server.url("/final") +
                                 "\r\nSet-Cookie: hop=1\r\nConnection: close\r\nContent-Length: 5\r\n\r\nmoved";
    server.reply(redirect);
    server.reply(LoopbackHttpServer::ok("v1.000", "X-Final: yes\r\n"));
    server.reply(redirect);
    Text raw, target;
    PageFetchArgs args;
    args.rawHeaders = &raw;
    args.redirectTarget = &target;
    EXPECT_EQ(fetch(server.url("/start"), args), t("v1.000"));
    EXPECT_EQ(raw, t("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX-Final: yes\r\n\r\n"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].substr(0, 21), "GET /final HTTP/1.1\r\n");

    Text returned;
    PageFetchArgs stop;
    stop.noRedirect = true;
    stop.redirectTarget = &target;
    stop.returnedCookies = &returned;
    target = Text();
    EXPECT_EQ(fetch(server.url("/start"), stop), t("moved"));
    EXPECT_EQ(target, t(server.url("/final")));
    EXPECT_EQ(returned, t("hop=1"));
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(WinInetWireTest, HttpsGoesOverTls) {
    // The fixture speaks no TLS: it records the handshake and hangs up.
    EXPECT_EQ(fetch("HTTPS://" + server.hostPort() + "/Secure"), t(""));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(static_cast<unsigned char>(server.requests()[0][0]), 0x16);  // TLS handshake record
}

// Through a proxy WinINet names the port in the request line even when it is 80.
TEST_F(WinInetWireTest, ProxyGetsTheAbsoluteUrl) {
    server.reply(LoopbackHttpServer::ok("via proxy"));
    PageFetchArgs args;
    args.proxy = t(server.hostPort());
    EXPECT_EQ(fetch("http://update.example.invalid/gengxin/kesvo/tallvane.txt", args), t("via proxy"));
    const std::string line = "GET http://update.example.invalid:80/gengxin/kesvo/tallvane.txt HTTP/1.1\r\n";
    EXPECT_EQ(server.lastRequest().substr(0, line.size()), line);
}

// WinINet cannot resolve the name, so nothing is contacted and, as with the libcurl
// client, no header block arrives: the header text stays the 5000 spaces it was
// filled with (Wine's WinINet answers the query with a bare CR LF, which the client
// does not count as a response).
TEST_F(WinInetWireTest, HostThatIsNoPlainNameIsNotContacted) {
    server.reply(LoopbackHttpServer::ok("ok"));
    Text raw;
    PageFetchArgs args;
    args.rawHeaders = &raw;
    EXPECT_EQ(fetch("http://evil@" + server.hostPort() + "/x", args), t(""));
    EXPECT_EQ(raw, t(std::string(5000, ' ')));
    EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace tv::web
