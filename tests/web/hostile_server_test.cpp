// Broken and hostile servers: the fetch ends, returns what it safely can, and leaves
// nothing open.
#include <gtest/gtest.h>

#include "text_literal.h"
#include "text_printer.h"

#include <chrono>

#include "loopback_http_server.h"
#include "web/curl_client.h"
#include "web/page_fetch.h"

namespace tv::web {
namespace {

using test::LoopbackHttpServer;

using test::t;
// What the raw header output holds when no header block could be delivered: a full buffer of
// blanks, not an empty text. It is built once and shared by reference.
const Text& spaces() {
    static const Text s(std::string(kRawHeaderBufferSize, ' '));
    return s;
}

// Everything one fetch hands back, so that a test can compare the body with the header outputs of
// the same call.
struct Outcome {
    Text result, raw, returned, redirect;
};

// GoogleTest builds a new fixture for each test, so changed limits and prepared replies do not
// carry over to the next one.
class HostileServerTest : public ::testing::Test {
protected:
    CurlLimits limits{.connectTimeoutMs = 3000, .stallSeconds = 1, .maxBodyBytes = 32u << 20};
    LoopbackHttpServer server;

    // The arguments point into out, which must therefore outlive the call. The handle check runs
    // after each fetch made here, so failed fetches are covered as well.
    Outcome fetchWith(CurlHttpClient& client, const std::string& path) {
        Outcome out;
        PageFetchArgs args;
        args.rawHeaders = &out.raw;
        args.returnedCookies = &out.returned;
        args.redirectTarget = &out.redirect;
        out.result = PageFetch(t(server.url(path)), args, client);
        EXPECT_EQ(client.openHandles(), 0u);
        return out;
    }
    // The client is built from limits at the time of the call, so a test can change a limit
    // between two fetches. Use fetchWith where state must survive from one request to the next.
    Outcome fetch(const std::string& path) {
        CurlHttpClient client(limits);
        return fetchWith(client, path);
    }
};

TEST_F(HostileServerTest, HeaderBlockOverTheBuffer) {
    // The 6000-character line alone exceeds the buffer. The body still arrives, but Location is
    // lost with the block, so redirect falls back to the blanks.
    server.reply(LoopbackHttpServer::ok("body", "X-Big: " + std::string(6000, 'h') + "\r\nLocation: /x\r\n"));
    const Outcome out = fetch("/");
    EXPECT_EQ(out.result, t("body"));
    EXPECT_EQ(out.raw, spaces());
    EXPECT_EQ(out.redirect, spaces());

    // A block of 4999 characters still fits with its zero byte; one of 5000 does not.
    for (std::size_t size : {std::size_t{4999}, std::size_t{5000}}) {
        SCOPED_TRACE(size);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Pad: ";
        // The 4 stands for the closing CR LF CR LF. The head has 43 characters, so a block of 4999
        // needs 4952 of padding.
        const std::string pad(size - head.size() - 4, 'p');
        LoopbackHttpServer own;
        own.reply(head + pad + "\r\n\r\n");
        CurlHttpClient client(limits);
        Text raw;
        PageFetchArgs args;
        args.rawHeaders = &raw;
        (void)PageFetch(t(own.url("/edge")), args, client);
        EXPECT_EQ(raw, size < 5000 ? t(head + pad + "\r\n\r\n") : spaces());
    }
}

TEST_F(HostileServerTest, ThousandsOfSetCookieLines) {
    std::string lines;
    // Each line has at least 26 characters, so the block passes 78,000. That is too much for the
    // raw header buffer, and returned stays empty because it is read from that buffer.
    for (int i = 0; i < 3000; ++i) lines += "Set-Cookie: c" + std::to_string(i) + "=v; Path=/\r\n";
    server.reply(LoopbackHttpServer::ok("body", lines));
    server.reply(LoopbackHttpServer::ok("next"));
    // Both requests share this client, so the second one runs with the cookies stored by the
    // first.
    CurlHttpClient client(limits);
    const Outcome out = fetchWith(client, "/");
    EXPECT_EQ(out.result, t("body"));
    EXPECT_EQ(out.raw, spaces());
    EXPECT_EQ(out.returned, t(""));
    // The store took them; the next request still goes out and comes back.
    EXPECT_EQ(fetchWith(client, "/next").result, t("next"));
}

TEST_F(HostileServerTest, HeaderFloodPastTheLimitIsNoResponse) {
    std::string lines;
    // At 16 characters or more per line this is at least 640,000. Unlike a block that merely
    // exceeds the buffer, it costs the body too.
    for (int i = 0; i < 40000; ++i) lines += "X-Flood-" + std::to_string(i) + ": yes\r\n";
    server.reply(LoopbackHttpServer::ok("body", lines));
    const Outcome out = fetch("/");
    EXPECT_EQ(out.result, t(""));
    EXPECT_EQ(out.raw, spaces());
}

TEST_F(HostileServerTest, BodyOfManyMegabytes) {
    const std::string big(6u << 20, 'm');
    server.reply(LoopbackHttpServer::ok(big));
    EXPECT_EQ(fetch("/").result.size(), big.size());

    // Reaching the limit is no failure: the first 100000 bytes come back as the result.
    limits.maxBodyBytes = 100000;
    EXPECT_EQ(fetch("/").result, t(big.substr(0, 100000)));
}

TEST_F(HostileServerTest, MalformedAnswers) {
    struct Case {
        const char* name;
        std::string reply;
        std::string result;
        std::string raw;  // empty: the buffer of spaces
    };
    // Raw headers come back with CR LF line ends even if the server sent bare LF, and a body cut
    // short yields the part received. Each invalid UTF-8 byte turns into one question mark. The
    // literal with the bad bytes is split because a following 1 would be read as part of the hex
    // escape.
    const Case cases[] = {
        {"status line only, body to the close", "HTTP/1.1 200 OK\r\n\r\nv1.000", "v1.000", "HTTP/1.1 200 OK\r\n\r\n"},
        {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\nX-A: 1\n\nok", "ok",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: 1\r\n\r\n"},
        {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", "partial",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"},
        {"zero byte in a header: no valid answer",
         std::string("HTTP/1.1 200 OK\r\nX-Z: a\0b\r\nContent-Length: 2\r\n\r\nok", 47), "", ""},
        {"invalid UTF-8 in a UTF-8 body",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Length: 4\r\n\r\nv\xFF\xFE"
         "1",
         "v??1", "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 4\r\n\r\n"},
        {"not HTTP at all", "SSH-2.0-OpenSSH\r\n", "", ""},
        {"nothing at all", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer own;
        own.reply(c.reply);
        CurlHttpClient client(limits);
        Text raw;
        PageFetchArgs args;
        args.rawHeaders = &raw;
        EXPECT_EQ(PageFetch(t(own.url("/")), args, client), t(c.result));
        EXPECT_EQ(raw, c.raw.empty() ? spaces() : t(c.raw));
    }
}

TEST_F(HostileServerTest, RedirectLoopEnds) {
    // The server hangs up after each answer and says so: a client that reused the
    // connection would lose a request to the race with the hang-up.
    server.reply("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const Outcome out = fetch("/loop");
    EXPECT_EQ(out.result, t(""));
    EXPECT_EQ(out.raw, spaces());
    // The first request is not a redirect, hence one more than the limit.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(limits.maxRedirects) + 1);
}

TEST_F(HostileServerTest, RedirectToADeadPortIsNoResponse) {
    int deadPort = 0;
    {
        // This server exists only to obtain a port number; once the scope ends, nothing listens
        // there.
        LoopbackHttpServer gone;
        deadPort = gone.port();
    }
    server.reply("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(deadPort) +
                 "/x\r\nContent-Length: 0\r\n\r\n");
    const Outcome out = fetch("/");
    EXPECT_EQ(out.result, t(""));
    // The 302 itself did arrive, yet its headers are not reported when the hop after it fails.
    EXPECT_EQ(out.raw, spaces());
}

TEST_F(HostileServerTest, ServerThatNeverAnswersFailsWithinTheStallLimit) {
    server.reply(LoopbackHttpServer::Reply{.raw = "", .silent = true});
    const auto started = std::chrono::steady_clock::now();
    const Outcome out = fetch("/");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(out.result, t(""));
    EXPECT_EQ(out.raw, spaces());
    EXPECT_LT(seconds, 10.0);
    // One request only: the timed-out fetch is not tried again.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HostileServerTest, NoServerAtAll) {
    int deadPort = 0;
    {
        LoopbackHttpServer gone;
        deadPort = gone.port();
    }
    CurlHttpClient client(limits);
    Text raw;
    PageFetchArgs args;
    args.rawHeaders = &raw;
    EXPECT_EQ(PageFetch(t("http://127.0.0.1:" + std::to_string(deadPort) + "/x"), args, client), t(""));
    EXPECT_EQ(raw, spaces());
    // The port lies above 65535, so this URL can't be connected to at all and must fail like a
    // dead port.
    EXPECT_EQ(PageFetch(t("http://127.0.0.1:99999/x"), args, client), t(""));
    EXPECT_EQ(client.openHandles(), 0u);
}

}  // namespace
}  // namespace tv::web
