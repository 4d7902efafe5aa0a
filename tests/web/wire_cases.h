// Wire cases both HTTP clients answer alike: PageFetch over a given client against the
// loopback server, checked on the raw request bytes. Each client's own test file runs
// them and keeps the cases where the clients differ on the wire.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "loopback_http_server.h"
#include "text_printer.h"
#include "web/page_fetch.h"

namespace tv::web::wire {

using test::LoopbackHttpServer;

inline Text fetch(HttpClient& client, const std::string& url, const PageFetchArgs& args = {}) {
    return PageFetch(Text(url), args, client);
}

// The request of the version check, to the byte.
inline void versionCheckRequest(HttpClient& client, LoopbackHttpServer& server) {
    server.reply(LoopbackHttpServer::ok("v1.000"));
    const std::string url = server.url("/gengxin/kesvo/tallvane.txt");
    EXPECT_EQ(fetch(client, url), Text("v1.000"));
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

// The request line a URL gives, and the Host line beside it.
struct RequestLineCase {
    std::string url;
    std::string requestLine;
};

inline void requestLines(HttpClient& client, LoopbackHttpServer& server, std::span<const RequestLineCase> cases) {
    server.reply(LoopbackHttpServer::ok("ok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(fetch(client, c.url), Text("ok"));
        const std::string request = server.lastRequest();
        EXPECT_EQ(request.substr(0, c.requestLine.size()), c.requestLine);
        EXPECT_NE(request.find("\r\nHost: " + server.hostPort() + "\r\n"), std::string::npos);
    }
}

// Where a client puts the Content-Length line of a request with a body.
enum class LengthLine { AnywhereInTheHead, RightAfterHost };

// The body of every method and size goes out whole, with its length.
inline void bodiesOnTheWire(HttpClient& client, LoopbackHttpServer& server, LengthLine lengthLine) {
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
        args.postText = Text(c.postText);
        args.postBytes = &postBytes;
        EXPECT_EQ(fetch(client, server.url("/p"), args), Text("ok"));
        const std::string request = server.lastRequest();
        EXPECT_EQ(request.substr(0, c.start.size()), c.start);
        const std::string length = "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n";
        const std::string before = lengthLine == LengthLine::RightAfterHost ? "\r\nHost: " + server.hostPort() : "";
        EXPECT_NE(request.find(before + length), std::string::npos) << request;
        EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), c.body);
        EXPECT_EQ(std::string(postBytes.begin(), postBytes.end()), c.body);
        EXPECT_EQ(request.find("Expect:"), std::string::npos);
    }
}

// A body longer than one read arrives whole; a zero byte ends the result text.
inline void longBodyWholeAndZeroByteEndsIt(HttpClient& client, LoopbackHttpServer& server) {
    std::string longBody;
    for (int i = 0; longBody.size() < 5000; ++i) longBody += std::to_string(i) + ",";
    server.reply(LoopbackHttpServer::ok(longBody));
    server.reply(LoopbackHttpServer::ok(std::string("v1.000\0tail", 11)));
    EXPECT_EQ(fetch(client, server.url("/long")), Text(longBody));
    EXPECT_EQ(fetch(client, server.url("/zero")), Text("v1.000"));
}

// A redirect is followed (two requests) unless noRedirect is given; the raw headers are
// those of the last response. Returns the redirect target the followed fetch left.
inline Text redirectsFollowedUnlessNoRedirect(HttpClient& client, LoopbackHttpServer& server) {
    const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: " + server.url("/final") +
                                 "\r\nSet-Cookie: hop=1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
    server.reply(redirect);
    server.reply(LoopbackHttpServer::ok("v1.000", "X-Final: yes\r\n"));
    server.reply(redirect);
    Text raw, target;
    PageFetchArgs args;
    args.rawHeaders = &raw;
    args.redirectTarget = &target;
    EXPECT_EQ(fetch(client, server.url("/start"), args), Text("v1.000"));
    EXPECT_EQ(raw, Text("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX-Final: yes\r\n\r\n"));
    const Text followedTarget = target;
    const auto followed = server.requests();
    EXPECT_EQ(followed.size(), 2u);
    if (followed.size() >= 2) {
        EXPECT_EQ(followed[1].substr(0, 21), "GET /final HTTP/1.1\r\n");
    }

    Text returned;
    PageFetchArgs stop;
    stop.noRedirect = true;
    stop.redirectTarget = &target;
    stop.returnedCookies = &returned;
    target = Text();
    EXPECT_EQ(fetch(client, server.url("/start"), stop), Text("moved"));
    EXPECT_EQ(target, Text(server.url("/final")));
    EXPECT_EQ(returned, Text("hop=1"));
    EXPECT_EQ(server.requests().size(), 3u);
    return followedTarget;
}

// "user@host" would become user info in a URL and reach the host after the "@": the send
// fails, nothing is contacted and the header text stays the buffer of spaces.
inline void hostThatIsNoPlainNameIsNotContacted(HttpClient& client, LoopbackHttpServer& server) {
    server.reply(LoopbackHttpServer::ok("ok"));
    Text raw;
    PageFetchArgs args;
    args.rawHeaders = &raw;
    EXPECT_EQ(fetch(client, "http://evil@" + server.hostPort() + "/x", args), Text(""));
    EXPECT_EQ(raw, Text(std::string(5000, ' ')));
    EXPECT_EQ(server.connections(), 0u);
}

}  // namespace tv::web::wire
