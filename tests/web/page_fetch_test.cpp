// PageFetch against a recording layer: the calls it makes, the flags, the completed
// header text, the body rules, reading in 1024-byte pieces, the failure table and the
// order in which the outputs are written.
#include "web/page_fetch.h"
#include "text_literal.h"

#include <gtest/gtest.h>

#include "text_printer.h"

#include <cstring>
#include <string>
#include <vector>

namespace tv::web {
namespace {

using test::b;
using test::t;

// Records every call; each handle kind can be made to fail.
class RecordingClient final : public HttpClient {
public:
    // These set where the chain breaks. failSend reaches further than send: read then delivers
    // nothing and queryRawHeaders reports failure.
    bool failSession = false, failConnect = false, failRequest = false, failSend = false;
    std::string body;         // delivered by read
    std::string headerBlock;  // delivered by queryRawHeaders (empty: none)

    // Reads are left out of this log and go to readLimits, so the expected call lists do not
    // depend on how many pieces a body takes.
    std::vector<std::string> calls;
    Text agent, proxyList, host, verb, objectName, version, sentHeaders;
    AccessType access = AccessType::Direct;
    int port = 0;
    std::uint32_t flags = 0;
    Bytes sentBody;
    std::vector<std::size_t> readLimits;

    // The three open calls return the fixed handles 1, 2 and 3. The number in a logged call thus
    // tells which handle was passed: "connect 1" was given the session, "request 2" the
    // connection.
    HttpHandle openSession(const Text& a, AccessType acc, const Text& proxies) override {
        calls.push_back("session");
        agent = a, access = acc, proxyList = proxies;
        return failSession ? kNoHandle : 1;
    }
    HttpHandle connect(HttpHandle session, const Text& h, int p) override {
        calls.push_back("connect " + std::to_string(session));
        host = h, port = p;
        return failConnect ? kNoHandle : 2;
    }
    HttpHandle openRequest(HttpHandle connection, const Text& v, const Text& object, const Text& ver,
                           std::uint32_t f) override {
        calls.push_back("request " + std::to_string(connection));
        verb = v, objectName = object, version = ver, flags = f;
        return failRequest ? kNoHandle : 3;
    }
    bool send(HttpHandle request, const Text& headers, const Bytes& sent) override {
        calls.push_back("send " + std::to_string(request));
        sentHeaders = headers, sentBody = sent;
        return !failSend;
    }
    // Delivers at most 700 bytes even when 1024 are asked for, so the caller must keep reading
    // after a short piece and stop only at 0.
    std::size_t read(HttpHandle, std::uint8_t* buffer, std::size_t limit) override {
        readLimits.push_back(limit);
        if (failSend) return 0;
        // The subtraction can't wrap, since offset_ grows by no more than what is left.
        const std::size_t n = std::min({limit, body.size() - offset_, std::size_t{700}});
        std::memcpy(buffer, body.data() + offset_, n);
        offset_ += n;
        return n;
    }
    bool queryRawHeaders(HttpHandle request, char* buffer, std::size_t length) override {
        calls.push_back("query " + std::to_string(request) + " " + std::to_string(length));
        // The block counts with its zero byte, so one of exactly length characters is refused.
        if (failSend || headerBlock.empty() || headerBlock.size() + 1 > length) return false;
        std::memcpy(buffer, headerBlock.c_str(), headerBlock.size() + 1);
        return true;
    }
    void close(HttpHandle handle) override { calls.push_back("close " + std::to_string(handle)); }

private:
    // Never reset, so one client delivers its body once; the tests build a new client for each
    // body.
    std::size_t offset_ = 0;
};

// It names no charset, so bodies sent with it pass unconverted. The recording client does not
// enforce the length of 6, and longer bodies use this block too.
const std::string kOkBlock = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";

TEST(PageFetchTest, PlainGetIsTheVersionChecksRequest) {
    RecordingClient client;
    client.body = "v1.000";
    client.headerBlock = kOkBlock;
    const Text url("http://update.example/gengxin/kesvo/tallvane.txt");
    EXPECT_EQ(PageFetch(url, {}, client), t("v1.000"));
    // The handles are closed in the reverse order of opening, and only after the headers were
    // queried.
    EXPECT_EQ(client.calls, (std::vector<std::string>{"session", "connect 1", "request 2", "send 3", "query 3 5000",
                                                      "close 3", "close 2", "close 1"}));
    EXPECT_EQ(client.agent, DefaultUserAgent());
    EXPECT_EQ(client.access, AccessType::Direct);
    EXPECT_EQ(client.host, t("update.example"));
    EXPECT_EQ(client.port, 80);
    EXPECT_EQ(client.verb, t("GET"));
    EXPECT_EQ(client.objectName, t("/gengxin/kesvo/tallvane.txt"));
    EXPECT_EQ(client.version, t("HTTP/1.1"));
    // The base value for plain http without options; the next test shows which bits each argument
    // changes.
    EXPECT_EQ(client.flags, 0x80004010u);
    // The lines are joined by CR LF with none after the last, so whatever is appended later must
    // bring its own separator.
    EXPECT_EQ(client.sentHeaders, t("Referer: http://update.example/gengxin/kesvo/tallvane.txt\r\n"
                                    "Accept: */*\r\nAccept-Language: zh-cn\r\n"
                                    "Content-Type: application/x-www-form-urlencoded"));
    EXPECT_TRUE(client.sentBody.empty());
}

TEST(PageFetchTest, FlagsFollowTheArguments) {
    struct Case {
        const char* url;
        bool cookiesGiven;
        bool noRedirect;
        std::uint32_t flags;
    };
    // Measured against 0x80004010 for plain http, given cookies add 0x80000 and noRedirect adds
    // 0x200000. https takes 0x4000 away and adds 0x800000, whatever the case of the scheme. All
    // three together give 0x80a80010.
    const Case cases[] = {
        {"https://a.com/", false, false, 0x80800010u}, {"HTTPS://A.COM/", false, false, 0x80800010u},
        {"http://a.com/", true, false, 0x80084010u},   {"http://a.com/", false, true, 0x80204010u},
        {"https://a.com/", true, true, 0x80a80010u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RecordingClient client;
        Text cookies;
        PageFetchArgs args;
        // The cookie text is empty in each row, so it is the pointer and not the content that sets
        // the flag.
        args.cookies = c.cookiesGiven ? &cookies : nullptr;
        args.noRedirect = c.noRedirect;
        (void)PageFetch(t(c.url), args, client);
        EXPECT_EQ(client.flags, c.flags);
    }
}

TEST(PageFetchTest, HeaderTextIsCompletedInPlace) {
    struct Case {
        const char* name;
        const char* given;
        const char* cookies;  // nullptr: not given
        const char* agent;
        const char* completed;
    };
    const char* ref = "Referer: http://a.com/p";
    // Starts with a line break because it follows the Referer line, which is the first default to
    // be added.
    const std::string defaults =
        "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
    // Must stay alive as long as cases, which keeps a pointer into it.
    const std::string withRef = std::string("X-A: 1\r\n") + ref + defaults;
    // The agent name is found in any case and trimmed, and its line stays in the headers. The
    // Accept check is exact: the lower-case accept line does not count, so a second one is added.
    // Cookies given but empty add no Cookie line.
    const Case cases[] = {
        {"lower-case agent and accept", "user-agent:  Bot/2 \r\naccept: text/html", nullptr, "Bot/2",
         "user-agent:  Bot/2 \r\naccept: text/html\r\nReferer: http://a.com/p"
         "\r\nAccept: */*\r\nAccept-Language: "
         "zh-cn\r\nContent-Type: application/x-www-form-urlencoded"},
        {"agent at the end", "X-A: 1\r\nUser-Agent: Tail/1", nullptr, "Tail/1",
         "X-A: 1\r\nUser-Agent: Tail/1\r\nReferer: http://a.com/p\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded"},
        {"referer kept", "Referer: http://r/\r\nAccept: a/b\r\nAccept-Language: en\r\nContent-Type: x/y", nullptr,
         nullptr, "Referer: http://r/\r\nAccept: a/b\r\nAccept-Language: en\r\nContent-Type: x/y"},
        {"cookies given empty", "X-A: 1", "", nullptr, withRef.c_str()},
        {"cookies appended even beside a cookie line", "Cookie: old=1", "a=1; b=2", nullptr,
         "Cookie: old=1\r\nReferer: http://a.com/p\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nCookie: a=1; b=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient client;
        Text headers(c.given);
        Text cookies(c.cookies ? c.cookies : "");
        PageFetchArgs args;
        args.extraHeaders = &headers;
        args.cookies = c.cookies ? &cookies : nullptr;
        (void)PageFetch(t("http://a.com/p"), args, client);
        EXPECT_EQ(headers, t(c.completed));
        // The caller's text is edited in place, and the same text goes to the server.
        EXPECT_EQ(client.sentHeaders, headers);
        EXPECT_EQ(client.agent, c.agent ? t(c.agent) : DefaultUserAgent());
    }
}

TEST(PageFetchTest, BodyRulesForEveryMethod) {
    struct Case {
        const char* name;
        int method;
        const char* postText;
        std::optional<std::string> postBytes;  // nullopt: not given
        const char* verb;
        std::string sent;
        // Holds a value just where postBytes is given, because otherwise there is no buffer to
        // look at.
        std::optional<std::string> postBytesAfter;
    };
    // Non-empty postBytes win over postText. If they are given but empty, postText is sent and
    // also written back to them, as in the second row, where "" becomes "abc". Method 0 touches
    // neither, and method 2 sends a body under the verb GET. The explicit length of 3 keeps the
    // text after the zero byte.
    const Case cases[] = {
        {"GET ignores the body sources", 0, "abc", std::string("xyz"), "GET", "", std::string("xyz")},
        {"POST from postText", 1, "abc", std::string(""), "POST", "abc", std::string("abc")},
        {"POST prefers postBytes", 1, "abc", std::string("xyz"), "POST", "xyz", std::string("xyz")},
        {"POST with postBytes omitted", 1, "abc", std::nullopt, "POST", "abc", std::nullopt},
        {"method 2 is a GET with a body", 2, "q=1", std::string(""), "GET", "q=1", std::string("q=1")},
        {"POST with nothing to send", 1, "", std::string(""), "POST", "", std::string("")},
        {"POST with a zero byte in postBytes", 1, "", std::string("a\0b", 3), "POST", std::string("a\0b", 3),
         std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient client;
        Bytes postBytes = c.postBytes ? b(*c.postBytes) : Bytes();
        PageFetchArgs args;
        args.method = c.method;
        args.postText = t(c.postText);
        // Null means omitted, which is not the same as an empty buffer: only the latter can
        // receive the copy of postText.
        args.postBytes = c.postBytes ? &postBytes : nullptr;
        (void)PageFetch(t("http://a.com/p"), args, client);
        EXPECT_EQ(client.verb, t(c.verb));
        EXPECT_EQ(client.sentBody, b(c.sent));
        if (c.postBytesAfter) {
            EXPECT_EQ(postBytes, b(*c.postBytesAfter));
        }
    }
}

TEST(PageFetchTest, ReadsInPiecesAndEndsAtTheFirstZeroByte) {
    RecordingClient client;
    // 2504 bytes arrive as 700, 700, 700 and 404, and the fifth read returns 0.
    client.body = std::string(2500, 'a') + "tail";
    client.headerBlock = kOkBlock;
    EXPECT_EQ(PageFetch(t("http://a.com/"), {}, client), t(client.body));
    for (std::size_t limit : client.readLimits) EXPECT_EQ(limit, 1024u);
    EXPECT_EQ(client.readLimits.size(), 5u);  // four pieces of at most 700 bytes, then the end

    RecordingClient zero;
    // The literal is split because the zeros after the zero byte would otherwise join its octal
    // escape. The length of 7 counts four characters, the zero byte and two more that must not
    // appear in the result.
    zero.body = std::string(
        "v1.0\0"
        "00",
        7);
    EXPECT_EQ(PageFetch(t("http://a.com/"), {}, zero), t("v1.0"));
}

TEST(PageFetchTest, FailuresBeforeTheRequestLeaveEveryArgumentAlone) {
    struct Case {
        const char* name;
        bool session, connect, request;
        std::vector<std::string> calls;
    };
    // Only handles that were really opened get closed, and neither send nor query is reached.
    const Case cases[] = {
        {"session", true, false, false, {"session"}},
        {"connection", false, true, false, {"session", "connect 1", "close 1"}},
        {"request", false, false, true, {"session", "connect 1", "request 2", "close 2", "close 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingClient client;
        client.failSession = c.session, client.failConnect = c.connect, client.failRequest = c.request;
        // Each output starts with a value of its own, so any write before the request is open
        // would show.
        Text headers("X: 1"), cookies("a=1"), returned("r"), redirect("d"), raw("h");
        Bytes postBytes;
        PageFetchArgs args;
        // A POST with empty postBytes would normally copy "abc" into them. That they stay empty
        // shows that the copy is made only after the request was opened.
        args.method = 1;
        args.postText = t("abc");
        args.extraHeaders = &headers, args.cookies = &cookies, args.returnedCookies = &returned;
        args.redirectTarget = &redirect, args.rawHeaders = &raw, args.postBytes = &postBytes;
        EXPECT_EQ(PageFetch(t("http://a.com/"), args, client), t(""));
        EXPECT_EQ(client.calls, c.calls);
        EXPECT_EQ(headers, t("X: 1"));
        EXPECT_EQ(cookies, t("a=1"));
        EXPECT_EQ(returned, t("r"));
        EXPECT_EQ(redirect, t("d"));
        EXPECT_EQ(raw, t("h"));
        EXPECT_TRUE(postBytes.empty());
    }
}

TEST(PageFetchTest, FailedSendLeavesTheBufferOfSpaces) {
    RecordingClient client;
    client.failSend = true;
    // From this point on a failure does write the outputs. The empty redirect takes the raw text,
    // the old returned value is cleared, and the merge still runs, which turns "a = 1" into "a=1".
    Text raw, redirect, returned("old"), cookies("a = 1");
    PageFetchArgs args;
    args.rawHeaders = &raw, args.redirectTarget = &redirect, args.returnedCookies = &returned;
    args.cookies = &cookies;
    EXPECT_EQ(PageFetch(t("http://a.com/"), args, client), t(""));
    const Text spaces(std::string(5000, ' '));
    EXPECT_EQ(raw, spaces);
    EXPECT_EQ(redirect, spaces);
    EXPECT_EQ(returned, t(""));
    EXPECT_EQ(cookies, t("a=1"));
    // A failed send must not skip the cleanup: the session is still closed last.
    EXPECT_EQ(client.calls.back(), "close 1");
}

TEST(PageFetchTest, OutputsFromTheHeaderBlock) {
    RecordingClient client;
    client.headerBlock = "HTTP/1.1 302 Found\r\nLocation: http://b.com/next\r\nSet-Cookie: s=9; Path=/\r\n\r\n";
    // The redirect starts non-empty to show that a Location line replaces an earlier value. In the
    // cookies, s=9 takes over from s=1 and moves ahead of t=2.
    Text raw, redirect("before"), returned, cookies("s=1; t=2");
    PageFetchArgs args;
    args.rawHeaders = &raw, args.redirectTarget = &redirect, args.returnedCookies = &returned;
    args.cookies = &cookies;
    (void)PageFetch(t("http://a.com/"), args, client);
    EXPECT_EQ(raw, t(client.headerBlock));
    EXPECT_EQ(redirect, t("http://b.com/next"));
    EXPECT_EQ(returned, t("s=9"));
    EXPECT_EQ(cookies, t("s=9; t=2"));
}

TEST(PageFetchTest, ProxyGivenEvenEmpty) {
    for (const char* proxy : {"127.0.0.1:3128", ""}) {
        SCOPED_TRACE(proxy);
        RecordingClient client;
        PageFetchArgs args;
        // Giving a proxy at all selects proxy access. The empty one still does, with the bare list
        // "http=".
        args.proxy = t(proxy);
        (void)PageFetch(t("http://a.com/"), args, client);
        EXPECT_EQ(client.access, AccessType::Proxy);
        EXPECT_EQ(client.proxyList, t("http=") + t(proxy));
    }
}

TEST(PageFetchTest, Utf8BodyIsConverted) {
    RecordingClient client;
    client.body = "\xE4\xB8\xAD";  // "中"
    client.headerBlock = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
    // The three UTF-8 bytes become the two GBK bytes of the same character, because the header
    // names the charset.
    EXPECT_EQ(PageFetch(t("http://a.com/"), {}, client), t("\xD6\xD0"));

    RecordingClient plain;
    // These bytes are already GBK. Without a charset in the header they must come through
    // unchanged, since a conversion would damage them.
    plain.body = "\xD6\xD0";
    plain.headerBlock = kOkBlock;
    EXPECT_EQ(PageFetch(t("http://a.com/"), {}, plain), t("\xD6\xD0"));
}

}  // namespace
}  // namespace tv::web
