// What reaches a real server from the WinINet client: PageFetch against the loopback
// server, checked on the raw request bytes.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <optional>

#include "loopback_http_server.h"
#include "text_literal.h"
#include "text_printer.h"
#include "web/page_fetch.h"
#include "web/wininet_client.h"
#include "wire_cases.h"

namespace tv::web {
namespace {

using test::LoopbackHttpServer;

using test::t;

class WinInetWireTest : public ::testing::Test {
protected:
    WinInetHttpClient client;
    LoopbackHttpServer server;

    Text fetch(const std::string& url, const PageFetchArgs& args = {}) { return PageFetch(t(url), args, client); }
};

// The same bytes as the libcurl client sends.
TEST_F(WinInetWireTest, VersionCheckRequestByteForByte) { wire::versionCheckRequest(client, server); }

// Where WinINet's request line differs from the libcurl client's: it resolves "." and
// ".." in the object name, and sends bytes of 0x80 and above as they are.
TEST_F(WinInetWireTest, RequestLineFromEveryUrlShape) {
    const std::string hp = server.hostPort();
    const wire::RequestLineCase cases[] = {
        {hp + "/a/B?c=1&d=E", "GET /a/B?c=1&d=E HTTP/1.1\r\n"},  // no scheme
        {"HTTP://" + hp + "/Mixed/Case", "GET /Mixed/Case HTTP/1.1\r\n"},
        {"http://" + hp, "GET / HTTP/1.1\r\n"},                                  // ends after the port
        {"http://" + hp + "/a/../b", "GET /b HTTP/1.1\r\n"},                     // curl: "/a/../b"
        {"http://" + hp + "/x y/\xD6\xD0", "GET /x%20y/\xD6\xD0 HTTP/1.1\r\n"},  // curl: "/x%20y/%D6%D0"
    };
    wire::requestLines(client, server, cases);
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

// WinINet puts the length right after the Host line.
TEST_F(WinInetWireTest, BodiesOnTheWire) { wire::bodiesOnTheWire(client, server, wire::LengthLine::RightAfterHost); }

TEST_F(WinInetWireTest, LongBodyWholeAndZeroByteEndsIt) { wire::longBodyWholeAndZeroByteEndsIt(client, server); }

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
    (void)wire::redirectsFollowedUnlessNoRedirect(client, server);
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
// client, no header block arrives (Wine's WinINet answers the query with a bare CR LF,
// which the client does not count as a response).
TEST_F(WinInetWireTest, HostThatIsNoPlainNameIsNotContacted) {
    wire::hostThatIsNoPlainNameIsNotContacted(client, server);
}

// The time-outs WinINet itself keeps on a request: the given ones, and 60 seconds each
// for a client given none. Wine's WinINet reports the connect time-out only (it takes
// the other two, as the stalled-server case of the limits test shows); a WinINet that
// reports them must report these.
TEST(WinInetLimitsTest, RequestsCarryTheClientsTimeouts) {
    struct Case {
        FetchLimits limits;
        DWORD connect, stall;
    };
    const Case cases[] = {
        {FetchLimits{}, 60'000, 60'000},
        {FetchLimits{.connectTimeoutMs = 1234, .stallTimeoutMs = 5678}, 1234, 5678},
    };
    for (const Case& c : cases) {
        WinInetHttpClient client(c.limits);
        const HttpHandle session = client.openSession(DefaultUserAgent(), AccessType::Direct, Text());
        const HttpHandle connection = client.connect(session, Text("127.0.0.1"), 80);
        const HttpHandle request = client.openRequest(connection, Text("GET"), Text("/"), Text("HTTP/1.1"), 0);
        ASSERT_NE(request, kNoHandle);
        const auto option = [&](DWORD which) -> std::optional<DWORD> {
            DWORD value = 0;
            DWORD size = sizeof value;
            if (!InternetQueryOptionA(reinterpret_cast<HINTERNET>(static_cast<std::uintptr_t>(request)), which, &value,
                                      &size)) {
                return std::nullopt;
            }
            return value;
        };
        EXPECT_EQ(option(INTERNET_OPTION_CONNECT_TIMEOUT), c.connect);
        for (const DWORD stall : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
            if (const auto value = option(stall)) {
                EXPECT_EQ(*value, c.stall) << stall;
            }
        }
        for (const HttpHandle handle : {request, connection, session}) client.close(handle);
    }
}

}  // namespace
}  // namespace tv::web
