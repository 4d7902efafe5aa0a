// The platform's client within its limits (libcurl, or WinINet on Windows), against
// hostile servers: one that accepts and never answers, one that trickles its answer
// and one whose body never ends. Each fetch ends by its limit and returns what it
// safely can.
#include <gtest/gtest.h>

#include "text_printer.h"

#include <chrono>

#include "loopback_http_server.h"
#include "web/page_fetch.h"

namespace tv::web {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

TEST(FetchLimitsTest, HostileServersEndTheFetchByItsLimits) {
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        FetchLimits limits;
        std::string result;
        bool headers;  // whether a header block comes back
    };
    const std::string big(1000, 'x');
    // The stall time-outs lie far beyond the test: only the deadline can end it in time.
    const FetchLimits deadline{.maxBodyBytes = 32u << 20, .deadlineMs = 500};
    const Case cases[] = {
        {"accepts and never answers", {.raw = "", .silent = true}, deadline, "", false},
        {"trickles an answer for seconds",
         {.raw = LoopbackHttpServer::ok("v1.000"), .trickleMs = 100},
         deadline,
         "",
         false},
        {"a body without end, cut at the limit",
         {.raw = "HTTP/1.1 200 OK\r\n\r\n", .endless = big},
         {.maxBodyBytes = 5000, .deadlineMs = 20'000},
         std::string(5000, 'x'),
         true},
        {"a silent server and no deadline: the stall time-out",
         {.raw = "", .silent = true},
         {.maxBodyBytes = 32u << 20, .deadlineMs = 0, .connectTimeoutMs = 1000, .stallTimeoutMs = 1000},
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.reply(c.reply);
        const auto client = makeLimitedHttpClient(c.limits);
        Text raw;
        PageFetchArgs args;
        args.rawHeaders = &raw;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(PageFetch(Text(server.url("/v")), args, *client), Text(c.result));
        // Far below the 60 s a hostile server would otherwise hold the fetch.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
        EXPECT_EQ(raw.bytes().starts_with("HTTP/1.1 200 OK\r\n"), c.headers) << raw.bytes().substr(0, 40);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace tv::web
