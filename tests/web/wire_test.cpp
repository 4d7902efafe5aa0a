// What reaches a real server: PageFetch over the curl layer against the loopback
// server, checked on the raw request bytes.
#include <gtest/gtest.h>

#include "text_literal.h"
#include "text_printer.h"

#include "loopback_http_server.h"
#include "web/curl_client.h"
#include "web/page_fetch.h"
#include "wire_cases.h"

namespace tv::web {
namespace {

using test::LoopbackHttpServer;

using test::t;

// Runs PageFetch over the curl client against a loopback server and compares the raw bytes that
// arrived. A test queues its replies first, fetches, then reads the recorded requests; one queued
// reply can serve several fetches. Cases that every client must pass live in the wire helpers,
// while curl's own header, cookie, redirect and proxy behaviour is spelled out here. The last test
// leaves the fixture aside, because it needs a new client for each option it refuses.
int countOf(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// GoogleTest builds a new fixture for each test, so the cookie store and the list of recorded
// requests start empty every time.
class WireTest : public ::testing::Test {
protected:
    // Short limits so that a server that stalls ends a test within seconds.
    CurlHttpClient client{CurlLimits{.connectTimeoutMs = 3000, .stallSeconds = 2}};
    LoopbackHttpServer server;

    Text fetch(const std::string& url, const PageFetchArgs& args = {}) { return PageFetch(t(url), args, client); }
};

TEST_F(WireTest, VersionCheckRequestByteForByte) {
    wire::versionCheckRequest(client, server);
    // PageFetch has to close every handle it opened on the client before it returns.
    EXPECT_EQ(client.openHandles(), 0u);
}

TEST_F(WireTest, RequestLineFromEveryUrlShape) {
    const std::string hp = server.hostPort();
    const wire::RequestLineCase cases[] = {
        {hp + "/a/B?c=1&d=E", "GET /a/B?c=1&d=E HTTP/1.1\r\n"},  // no scheme
        {"HTTP://" + hp + "/Mixed/Case", "GET /Mixed/Case HTTP/1.1\r\n"},
        {"http://" + hp, "GET / HTTP/1.1\r\n"},                    // ends after the port
        {"http://" + hp + "/a/../b", "GET /a/../b HTTP/1.1\r\n"},  // sent as written
        {"http://" + hp + "/x y/\xD6\xD0", "GET /x%20y/%D6%D0 HTTP/1.1\r\n"},
    };
    wire::requestLines(client, server, cases);
}

TEST_F(WireTest, CallerHeadersInTheirOrder) {
    server.reply(LoopbackHttpServer::ok("ok"));
    Text headers("user-agent: Bot/2\r\naccept: text/html\r\nX-Empty:\r\nReferer: http://elsewhere/");
    PageFetchArgs args;
    args.extraHeaders = &headers;
    EXPECT_EQ(fetch(server.url("/p"), args), t("ok"));
    const std::string request = server.lastRequest();
    // The completed header text goes out whole and in order.
    EXPECT_NE(request.find("\r\n" + headers.bytes() + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nuser-agent: Bot/2\r\naccept: text/html\r\nX-Empty:\r\nReferer: http://elsewhere/\r\n"
                           "Accept: */*\r\n"),
              std::string::npos);
    // Leaving off the first letter counts "User-" and "user-" alike. A sum of 1 means the caller's
    // agent line replaced the default one instead of joining it.
    EXPECT_EQ(countOf(request, "ser-Agent:") + countOf(request, "ser-agent:"), 1);
    EXPECT_EQ(countOf(request, "Referer:"), 1);
}

TEST_F(WireTest, BodiesOnTheWire) { wire::bodiesOnTheWire(client, server, wire::LengthLine::AnywhereInTheHead); }

TEST_F(WireTest, LongBodyWholeAndZeroByteEndsIt) { wire::longBodyWholeAndZeroByteEndsIt(client, server); }

TEST_F(WireTest, CookieStoreAndTheCookiesArgument) {
    const std::string setS = LoopbackHttpServer::ok("ok", "Set-Cookie: s=1; Path=/\r\n");
    const std::string setU = LoopbackHttpServer::ok("ok", "Set-Cookie: u=7; Path=/\r\n");
    server.reply(setS);                          // 1: cookies omitted: the store keeps s=1
    server.reply(LoopbackHttpServer::ok("ok"));  // 2: the store sends it back
    server.reply(setU);                          // 3: cookies given empty: nothing sent, u=7 not stored
    server.reply(LoopbackHttpServer::ok("ok"));  // 4: the store still has only s=1
    server.reply(LoopbackHttpServer::ok("ok"));  // 5: cookies given: sent as the caller's line only
    (void)fetch(server.url("/1"));
    (void)fetch(server.url("/2"));
    Text cookies;
    PageFetchArgs given;
    // A pointer to empty text is not the same as no pointer: it takes this request away from the
    // client's cookie store, for sending and for keeping.
    given.cookies = &cookies;
    (void)fetch(server.url("/3"), given);
    (void)fetch(server.url("/4"));
    Text carried("k=v");
    PageFetchArgs carrying;
    carrying.cookies = &carried;
    (void)fetch(server.url("/5"), carrying);

    const auto requests = server.requests();
    // The checks below index up to requests[4], so a lower count must end the test here. Index 0
    // is the fetch of "/1".
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(countOf(requests[0], "Cookie:"), 0);
    EXPECT_NE(requests[1].find("\r\nCookie: s=1\r\n"), std::string::npos);
    EXPECT_EQ(countOf(requests[2], "Cookie:"), 0);
    // The reply's cookie lands in the caller's text as name and value only, without its Path
    // attribute.
    EXPECT_EQ(cookies, t("u=7"));
    EXPECT_NE(requests[3].find("\r\nCookie: s=1\r\n"), std::string::npos);
    EXPECT_EQ(countOf(requests[3], "u=7"), 0);
    // The store still holds s=1 at this point, so a count of 1 shows that it added no line of its
    // own beside the caller's.
    EXPECT_EQ(countOf(requests[4], "Cookie:"), 1);
    EXPECT_NE(requests[4].find("\r\nCookie: k=v\r\n"), std::string::npos);
}

TEST_F(WireTest, RedirectsFollowedUnlessNoRedirect) {
    // The target a followed redirect leaves is the last response's header text.
    EXPECT_EQ(wire::redirectsFollowedUnlessNoRedirect(client, server),
              t("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX-Final: yes\r\n\r\n"));
}

TEST_F(WireTest, HttpsGoesOverTls) {
    // The fixture speaks no TLS: it records the handshake and hangs up.
    EXPECT_EQ(fetch("HTTPS://" + server.hostPort() + "/Secure"), t(""));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(static_cast<unsigned char>(server.requests()[0][0]), 0x16);  // TLS handshake record

    // A redirect from HTTP to HTTPS is followed.
    LoopbackHttpServer second;
    // The second server speaks plain HTTP and points at the fixture's server, which therefore
    // receives the TLS handshake of the redirected request.
    second.reply("HTTP/1.1 301 Moved\r\nLocation: https://" + server.hostPort() + "/s\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(PageFetch(t(second.url("/plain")), {}, client), t(""));
    // One handshake is left from the first fetch and one comes from the redirect, which is why the
    // next check reads the last entry.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(server.requests().back()[0]), 0x16);
}

TEST_F(WireTest, ProxyGetsTheAbsoluteUrl) {
    server.reply(LoopbackHttpServer::ok("via proxy"));
    PageFetchArgs args;
    args.proxy = t(server.hostPort());
    // Names under .invalid never resolve, so this text can only arrive if the client leaves the
    // host name to the proxy.
    EXPECT_EQ(fetch("http://update.example.invalid/gengxin/kesvo/tallvane.txt", args), t("via proxy"));
    EXPECT_EQ(server.lastRequest().substr(0, 64), "GET http://update.example.invalid/gengxin/kesvo/tallvane.txt HTT");
}

TEST_F(WireTest, HostThatIsNoPlainNameIsNotContacted) { wire::hostThatIsNoPlainNameIsNotContacted(client, server); }

// For each request shape, one run with all options accepted records which options are set. The
// request is then repeated once per recorded option, refusing the first, then the second and so
// on, so that every point of failure is reached.
TEST(WireOptions, AnOptionIsRefusedTheSendFailsAndNothingIsContacted) {
    struct Shape {
        const char* name;
        int method;
        bool cookies, proxy;
    };
    const Shape shapes[] = {
        {"plain GET", 0, false, false},
        {"POST with a body and cookies", 1, true, false},
        {"GET with a body through a proxy", 2, false, true},
    };
    LoopbackHttpServer server;
    server.reply(LoopbackHttpServer::ok("ok"));
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // The callback returns true to refuse an option. Each call builds its own client, so the
        // handle count checked before returning belongs to this run alone, refused or not.
        auto fetchWith = [&](OptionRefusal refuse, Text& raw) {
            CurlHttpClient client(CurlLimits{.connectTimeoutMs = 3000, .stallSeconds = 2}, std::move(refuse));
            Text cookies("a=1");
            PageFetchArgs args;
            args.method = shape.method;
            args.postText = t("abc");
            if (shape.cookies) args.cookies = &cookies;
            // The loopback server plays both parts here, the proxy and the host named in the URL.
            if (shape.proxy) args.proxy = t(server.hostPort());
            args.rawHeaders = &raw;
            Text result = PageFetch(t(server.url("/o")), args, client);
            EXPECT_EQ(client.openHandles(), 0u);
            return result;
        };
        // A run with every option accepted tells how many the request sets.
        std::vector<int> options;
        Text raw;
        // The comma expression records the option and then yields false, which accepts it.
        ASSERT_EQ(fetchWith([&](int option) { return options.push_back(option), false; }, raw), t("ok"));
        // A floor on the count keeps the loop below from passing with little or nothing to refuse.
        ASSERT_GE(options.size(), 20u);
        // The accepted run has already connected, so the refused runs are measured against this
        // count and not against zero.
        const std::size_t contacted = server.connections();
        for (std::size_t refused = 0; refused < options.size(); ++refused) {
            SCOPED_TRACE("refused option " + std::to_string(options[refused]));
            std::size_t asked = 0;
            // The counter is compared before it goes up: with refused at 2, calls 0 and 1 pass,
            // call 2 is refused and asked ends at 3. A higher number would mean that setting went
            // on after the refusal.
            EXPECT_EQ(fetchWith([&](int) { return asked++ == refused; }, raw), t(""));
            EXPECT_EQ(asked, refused + 1) << "options were set after the refused one";
            // The accepted run left real headers in raw, so finding only spaces shows that the
            // failed fetch overwrote them.
            EXPECT_EQ(raw, t(std::string(kRawHeaderBufferSize, ' ')));
        }
        EXPECT_EQ(server.connections(), contacted);
    }
}

}  // namespace
}  // namespace tv::web
