// The bundled update server: its answers, the built program over real loopback
// sockets asked through the program's own page fetch, and its start and stop by the
// start-up, also when it cannot listen, does not come up in time or its starter dies;
// and the start-up's choice between the environment's host and the bundled server.
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/program.h"
#include "bundled_server.h"
#include "loopback.h"
#include "os_calls.h"
#include "start_up.h"
#include "temp_dir.h"
#include "update_server.h"
#include "web/page_fetch.h"

namespace tv::desktop {
namespace {

using namespace std::chrono_literals;

const std::string kServer = TALLVANE_UPDATE_SERVER;
const std::string kSilentServer = TALLVANE_SILENT_SERVER;
const std::string kFatalStarter = TALLVANE_FATAL_STARTER;

// Paths as the seam takes them: UTF-8 on every platform.
std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string bytes = path.u8string();
    return {bytes.begin(), bytes.end()};
}
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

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
    for (const std::string& program : {kSilentServer, dir.file("no-such-server")}) {
        BundledServer server(program, 300ms);
        const Text host = server.host(Text("fallback"));
        EXPECT_FALSE(server.ready()) << program;
        ASSERT_TRUE(host.bytes().starts_with("127.0.0.1:")) << program << ": " << host.bytes();
        EXPECT_NE(host.bytes(), "127.0.0.1:0");
        EXPECT_EQ(versionAt(host).bytes(), "") << program;
    }
}

TEST(BundledServer, StartsFromAFolderWithSpacesAndChineseInItsName) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.path() / std::filesystem::path(u8"比赛 程序");
    std::filesystem::create_directory(folder);
    const std::string directory = utf8Of(folder);
    std::filesystem::copy_file(std::filesystem::path(kServer), pathOf(bundledServerPath(directory)));
    BundledServer server(bundledServerPath(directory), 10s);
    const Text host = server.host(Text("fallback"));
    ASSERT_TRUE(server.ready()) << host.bytes();
    EXPECT_EQ(versionAt(host).bytes(), "v1.000");
}

TEST(BundledServer, StopsWhenItsStarterDiesWithoutShuttingDown) {
    const auto starter = startChild(kFatalStarter, {kServer});
    ASSERT_NE(starter, nullptr);
    const auto host = starter->readLine(std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(host.has_value());
    ASSERT_TRUE(host->starts_with("127.0.0.1:")) << *host;
    // The starter is gone once its output ends; the server follows when it sees its
    // input end, which the connection loop below waits for (bounded).
    EXPECT_EQ(starter->readLine(std::chrono::steady_clock::now() + 20s), std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (versionAt(Text(*host)).bytes() == "v1.000" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(versionAt(Text(*host)).bytes(), "") << "the server outlived its starter's fatal end";
}

TEST(Loopback, APortHeldByAListenerCannotBeTakenAgain) {
    const auto holder = listenOnLoopback(0);
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->port(), 0);
    EXPECT_EQ(listenOnLoopback(holder->port()), nullptr);
}

TEST(StartUpHost, TheEnvironmentsHostOrTheBundledServerOfTheFolder) {
    if (!wantsBundledServer(nullptr, app::builtInUpdateHost())) {
        GTEST_SKIP() << "this build's update host is not on the loopback interface";
    }
    const std::string serverDirectory = utf8Of(std::filesystem::path(kServer).parent_path());
    const char* outer = std::getenv("TALLVANE_UPDATE_HOST");
    const std::optional<std::string> saved = outer != nullptr ? std::optional<std::string>(outer) : std::nullopt;
    test::setEnvironment("TALLVANE_UPDATE_HOST", "update.example.invalid");
    {
        StartUpHost start(serverDirectory);
        EXPECT_FALSE(start.bundled());
        EXPECT_EQ(start.host().bytes(), "update.example.invalid");
    }
    test::setEnvironment("TALLVANE_UPDATE_HOST", nullptr);
    {
        StartUpHost start(serverDirectory, 10s);
        ASSERT_TRUE(start.bundled());
        const Text host = start.host();
        EXPECT_NE(host, app::builtInUpdateHost());
        EXPECT_EQ(versionAt(host).bytes(), "v1.000");
    }
    {
        // A folder without the server: a loopback port where nobody answers.
        test::TempDir empty;
        StartUpHost start(utf8Of(empty.path()), 300ms);
        ASSERT_TRUE(start.bundled());
        const Text host = start.host();
        EXPECT_TRUE(host.bytes().starts_with("127.0.0.1:")) << host.bytes();
        EXPECT_EQ(versionAt(host).bytes(), "");
    }
    test::setEnvironment("TALLVANE_UPDATE_HOST", saved ? saved->c_str() : nullptr);
}

}  // namespace
}  // namespace tv::desktop
