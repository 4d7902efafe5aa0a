// The bundled update server: its answers, the built program over real loopback
// sockets asked through the program's own page fetch, and its start and stop by the
// start-up, also when it cannot listen or does not come up in time.
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bundled_server.h"
#include "loopback.h"
#include "temp_dir.h"
#include "update_server.h"
#include "web/page_fetch.h"

namespace tv::desktop {
namespace {

using namespace std::chrono_literals;

const std::string kServer = TALLVANE_UPDATE_SERVER;

std::string bodyOf(const std::string& response) {
    const std::size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

TEST(UpdateServerAnswer, PublishesTheVersionTextAtItsPathOnly) {
    struct Case {
        const char* head;
        const char* statusLine;
        const char* body;  // null: whatever the server says
    };
    const Case cases[] = {
        {"GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK", "v1.000"},
        {"GET /gengxin/kesvo/tallvane.txt?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "v1.000"},
        {"HEAD /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"GET /gengxin/kesvo/TALLVANE.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr},
        {"GET /gengxin/kesvo/tallvane.txt/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", nullptr},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", nullptr},
        {"POST /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", nullptr},
        {"GET /gengxin/kesvo/tallvane.txt\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
        {"\r\n\r\n", "HTTP/1.1 400 Bad Request", nullptr},
    };
    for (const Case& c : cases) {
        const std::string answer = answerRequest(c.head);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine) << c.head;
        if (c.body != nullptr) {
            EXPECT_EQ(bodyOf(answer), c.body) << c.head;
        }
        if (c.body != nullptr && !std::string_view(c.head).starts_with("HEAD")) {
            EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(std::string(c.body).size()) + "\r\n"),
                      std::string::npos)
                << c.head;
        }
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.head;
    }
    // HEAD announces the length of the body it leaves out.
    EXPECT_NE(answerRequest("HEAD /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n\r\n").find("Content-Length: 6\r\n"),
              std::string::npos);
}

// A connection whose reads come from a script; what the server writes is kept.
class ScriptedStream final : public Stream {
public:
    explicit ScriptedStream(std::deque<std::string> reads) : reads_(std::move(reads)) {}
    std::ptrdiff_t read(char* buffer, std::size_t size, std::chrono::milliseconds) override {
        if (reads_.empty()) return 0;  // stalled or closed
        std::string& next = reads_.front();
        const std::size_t n = std::min(size, next.size());
        next.copy(buffer, n);
        next.erase(0, n);
        if (next.empty()) reads_.pop_front();
        return static_cast<std::ptrdiff_t>(n);
    }
    bool writeAll(std::string_view data) override {
        written += data;
        return true;
    }
    std::string written;

private:
    std::deque<std::string> reads_;
};

TEST(UpdateServerConnection, AnswersAHeadInPiecesAndGivesUpOnBrokenOnes) {
    ScriptedStream pieces({"GET /gengxin/kes", "vo/tallvane.txt HTTP/1.1\r\nHo", "st: a\r\n", "\r\n"});
    serveConnection(pieces);
    EXPECT_EQ(bodyOf(pieces.written), "v1.000");

    ScriptedStream stalled({"GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n"});
    serveConnection(stalled);
    EXPECT_EQ(stalled.written, "");

    ScriptedStream endless({"GET / HTTP/1.1\r\n" + std::string(10000, 'x')});
    serveConnection(endless);
    EXPECT_EQ(endless.written.substr(0, 12), "HTTP/1.1 431");
}

TEST(BundledServerChoice, OnlyALoopbackBuildDefaultWithNoHostInTheEnvironment) {
    struct Case {
        const char* environment;
        const char* builtIn;
        bool bundled;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1:8931", true},
        {"", "127.0.0.1:8931", true},
        {nullptr, "localhost", true},
        {nullptr, "[::1]:80", true},
        {"127.0.0.1:5000", "127.0.0.1:8931", false},
        {"update.example.com", "127.0.0.1:8931", false},
        {nullptr, "update.example.com", false},
        {nullptr, "127.0.0.10:80", false},
        {nullptr, "localhost.example.com", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wantsBundledServer(c.environment, Text(c.builtIn)), c.bundled)
            << (c.environment != nullptr ? c.environment : "(unset)") << " / " << c.builtIn;
    }
}

Text versionAt(const Text& host) { return web::PageFetch(Text("http://" + host.bytes() + std::string(kVersionPath))); }

TEST(BundledServer, AnswersTheProgramsOwnFetchAndIsGoneOnceStopped) {
    Text host;
    {
        BundledServer server(kServer, 10s);
        host = server.host(Text("fallback"));
        ASSERT_TRUE(server.ready());
        ASSERT_TRUE(host.bytes().starts_with("127.0.0.1:")) << host.bytes();
        EXPECT_EQ(versionAt(host).bytes(), "v1.000");
        EXPECT_EQ(versionAt(host).bytes(), "v1.000") << "one answer per connection, then the next";
    }
    EXPECT_EQ(versionAt(host).bytes(), "") << "the server outlived its starter";
}

TEST(BundledServer, TwoStartsGetTwoServers) {
    BundledServer first(kServer, 10s);
    BundledServer second(kServer, 10s);
    const Text a = first.host(Text());
    const Text b = second.host(Text());
    ASSERT_TRUE(first.ready() && second.ready());
    EXPECT_NE(a, b);
    EXPECT_EQ(versionAt(a).bytes(), "v1.000");
    EXPECT_EQ(versionAt(b).bytes(), "v1.000");
}

TEST(BundledServer, EndsWhenItsInputCloses) {
    // What happens when the program ends without its normal shutdown.
    const auto child = startChild(kServer, {"--stop-on-eof"});
    ASSERT_NE(child, nullptr);
    const auto host = child->readLine(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(host.has_value());
    child->closeInput();
    // Its output ends with it.
    EXPECT_EQ(child->readLine(std::chrono::steady_clock::now() + 10s), std::nullopt);
    EXPECT_EQ(versionAt(Text(*host)).bytes(), "");
}

TEST(BundledServer, APortInUseEndsTheServerBeforeItSaysItListens) {
    const auto holder = listenOnLoopback(0);
    ASSERT_NE(holder, nullptr);
    const auto child = startChild(kServer, {"--port", std::to_string(holder->port()), "--stop-on-eof"});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->readLine(std::chrono::steady_clock::now() + 10s), std::nullopt);
}

TEST(BundledServer, OneThatDoesNotComeUpOrIsMissingLeavesTheDecisionToTheCheck) {
    test::TempDir dir;
    const std::string silent = dir.file("silent-server");
    {
        std::ofstream script(silent);
        script << "#!/bin/sh\nexec sleep 30\n";
    }
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    for (const std::string& program : {silent, dir.file("no-such-server")}) {
        BundledServer server(program, 300ms);
        const Text host = server.host(Text("fallback"));
        EXPECT_FALSE(server.ready()) << program;
        ASSERT_TRUE(host.bytes().starts_with("127.0.0.1:")) << program << ": " << host.bytes();
        EXPECT_NE(host.bytes(), "127.0.0.1:0");
        EXPECT_EQ(versionAt(host).bytes(), "") << program;
    }
}

}  // namespace
}  // namespace tv::desktop
