// The bundled update server: its answers, the built program over real loopback
// sockets asked through the program's own page fetch beside slow, silent and many
// other clients, its start and stop by the start-up, also when it cannot listen, does
// not come up in time, is missing or its starter dies; whose answer the start-up
// believes; and its choice between the environment's host and the bundled server.
#include <atomic>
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
#include "client_socket.h"
#include "loopback.h"
#include "loopback_http_server.h"
#include "os_calls.h"
#include "start_up.h"
#include "temp_dir.h"
#include "update_server.h"
#include "web/page_fetch.h"

namespace tv::desktop {
namespace {

using namespace std::chrono_literals;

// Checks the update server at three levels: its answers and choice rules called directly in this
// process, the built binary run as a child and asked over loopback, and StartUpHost, which picks a
// host and fetches from it. The child tests start a server through BundledServer or StartedServer,
// take the port and two tokens from the line it prints, then ask it by page fetch,
// askBundledServer or raw client sockets. Tests that expect a server to be gone first end its
// starter's side, then look for an empty answer.
const std::string kServer = TALLVANE_UPDATE_SERVER;
const std::string kSilentServer = TALLVANE_SILENT_SERVER;
const std::string kFatalStarter = TALLVANE_FATAL_STARTER;

// Paths as the seam takes them: UTF-8 on every platform.
std::string utf8Of(const std::filesystem::path& path) {
    // u8string gives UTF-8 whatever the platform's native path encoding is; its char8_t units are
    // copied into a plain string because the two string types do not convert.
    const std::u8string bytes = path.u8string();
    return {bytes.begin(), bytes.end()};
}
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// What follows the first blank line. A response without one gives an empty string, the same as a
// response with an empty body.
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
    // The path must match exactly, letter case and trailing slash included, but a query after it
    // is ignored: ?x=1 still gets the text. A request line without an HTTP version is a bad
    // request, not an old-style GET.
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
        // HEAD is left out because its body is empty while its Content-Length is still 6, the size
        // of v1.000; the check after the loop covers it.
        if (c.body != nullptr && !std::string_view(c.head).starts_with("HEAD")) {
            EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(std::string(c.body).size()) + "\r\n"),
                      std::string::npos)
                << c.head;
        }
        // Error answers must say so too.
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.head;
    }
    // HEAD announces the length of the body it leaves out.
    EXPECT_NE(answerRequest("HEAD /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n\r\n").find("Content-Length: 6\r\n"),
              std::string::npos);
}

TEST(UpdateServerAnswer, ProvesItselfOnlyToARequestThatCarriesItsAskToken) {
    // The first token is the ask, which a client sends; the second is the proof, which the server
    // returns to a client that sent the right ask.
    const ServerTokens tokens{"a1b2", "c3d4"};
    struct Case {
        const char* name;
        std::string head;
        // A pointer, so that the cases share the two optionals below; both must outlive the table.
        const std::optional<ServerTokens>* server;
        bool proved;
    };
    const std::optional<ServerTokens> withTokens = tokens;
    const std::optional<ServerTokens> without;
    // Ends after the Host line with no blank line, so each case can add its own header and close
    // the head itself. The last case closes the head first, which turns the same header text into
    // body.
    const std::string get = "GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const Case cases[] = {
        {"the ask token", get + "X-Tallvane-Ask: a1b2\r\n\r\n", &withTokens, true},
        {"any letter case, spaces around", get + "x-tallvane-ask:   a1b2 \r\n\r\n", &withTokens, true},
        {"another token", get + "X-Tallvane-Ask: a1b3\r\n\r\n", &withTokens, false},
        {"the proof offered as the ask", get + "X-Tallvane-Ask: c3d4\r\n\r\n", &withTokens, false},
        {"no token", get + "\r\n", &withTokens, false},
        {"a server started without tokens", get + "X-Tallvane-Ask: a1b2\r\n\r\n", &without, false},
        {"another path", "GET / HTTP/1.1\r\nX-Tallvane-Ask: a1b2\r\n\r\n", &withTokens, false},
        {"the token in the body, not the head", get + "\r\nX-Tallvane-Ask: a1b2\r\n", &withTokens, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = answerRequest(c.head, *c.server);
        // The line break in front makes sure the proof stands as a header line of its own.
        EXPECT_EQ(answer.find("\r\nX-Tallvane-Proof: c3d4\r\n") != std::string::npos, c.proved) << answer;
        // Echoing the ask as the proof would let a server that knows nothing but the request pass
        // as the real one.
        EXPECT_EQ(answer.find("Proof: a1b2"), std::string::npos);
    }
    const ServerTokens made = makeServerTokens();
    EXPECT_EQ(made.ask.size(), 32u);
    EXPECT_EQ(made.ask.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The two tokens of one call must differ, or sending the ask would give the proof away; a
    // second call must make a new ask.
    EXPECT_NE(made.ask, made.proof);
    EXPECT_NE(makeServerTokens().ask, made.ask);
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

// The version text as the program's page fetch gets it from a host, asked plainly.
Text versionAt(const Text& host) { return web::PageFetch(Text("http://" + host.bytes() + std::string(kVersionPath))); }
Text urlAt(const Text& host) { return Text("http://" + host.bytes() + std::string(kVersionPath)); }

// The server binary started by hand, as a test plays its starter: its word, and the
// port it names.
struct StartedServer {
    // A child that does not start, prints no line within 20 s or prints one that does not parse
    // leaves word empty; tests assert on word before they use the port.
    explicit StartedServer(std::vector<std::string> arguments) : child(startChild(kServer, std::move(arguments))) {
        if (child == nullptr) return;
        if (const auto line = child->readLine(std::chrono::steady_clock::now() + 20s)) word = parseServerWord(*line);
    }
    [[nodiscard]] Text host() const { return Text("127.0.0.1:" + std::to_string(word ? word->port : 0)); }
    std::unique_ptr<ChildProcess> child;
    std::optional<ServerWord> word;
};

TEST(BundledServer, AnswersTheProgramsOwnFetchWithItsProofAndIsGoneOnceStopped) {
    // Kept outside the block so that the address can still be asked once the server has been
    // destroyed.
    Text host;
    {
        BundledServer server(kServer, 10s);
        ASSERT_TRUE(server.word().has_value());
        host = *server.host();
        ASSERT_TRUE(host.bytes().starts_with("127.0.0.1:")) << host.bytes();
        const ServerTokens& tokens = server.word()->tokens;
        for (int i = 0; i < 2; ++i) {  // one answer per connection, then the next
            const app::VersionAnswer answer = askBundledServer(urlAt(host), tokens, Text("silent"));
            // No message means that the answer carried the proof and was believed.
            EXPECT_FALSE(answer.noWordMessage.has_value());
            EXPECT_EQ(answer.published.bytes(), "v1.000");
        }
        // A plain request (a browser, someone else) gets the text but not the proof.
        EXPECT_EQ(versionAt(host).bytes(), "v1.000");
    }
    // The end of the block has destroyed the BundledServer, so nobody should answer here and the
    // fetch gives an empty text.
    EXPECT_EQ(versionAt(host).bytes(), "") << "the server outlived its starter";
}

TEST(BundledServer, AnAnswerWithoutItsProofIsNoWord) {
    // Whoever answers on the server's port in its place: the check neither passes nor
    // retires on it, and nothing is followed elsewhere.
    const ServerTokens tokens{"feed", "beef"};
    struct Case {
        const char* name;
        std::string reply;
        bool believed;
    };
    const std::string proofLine = "X-Tallvane-Proof: beef\r\n";
    // Belief rests on the proof alone, not on status or version: the 302 with the proof is
    // believed, the right version without it is not. "bee" is a prefix of "beef", so a partial
    // comparison would fail.
    const Case cases[] = {
        {"the version, no proof", tv::test::LoopbackHttpServer::ok("v1.000"), false},
        {"another version, no proof", tv::test::LoopbackHttpServer::ok("v9.999"), false},
        {"a wrong proof", tv::test::LoopbackHttpServer::ok("v1.000", "X-Tallvane-Proof: bee\r\n"), false},
        {"the ask token echoed", tv::test::LoopbackHttpServer::ok("v1.000", "X-Tallvane-Proof: feed\r\n"), false},
        {"a redirect with the proof",
         "HTTP/1.1 302 Found\r\nLocation: /x\r\n" + proofLine + "Content-Length: 0\r\nConnection: close\r\n\r\n", true},
        {"the proof", tv::test::LoopbackHttpServer::ok("v1.000", proofLine), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tv::test::LoopbackHttpServer impostor;
        impostor.reply(c.reply);
        const app::VersionAnswer answer = askBundledServer(urlAt(Text(impostor.hostPort())), tokens, Text("no word"));
        EXPECT_EQ(answer.noWordMessage.has_value(), !c.believed);
        if (!c.believed) {
            EXPECT_EQ(*answer.noWordMessage, Text("no word"));
        }
        // A followed redirect would show as a second request. The request must carry the ask token
        // but never the proof, or whoever answers could simply copy it back.
        ASSERT_EQ(impostor.requests().size(), 1u) << "a redirect was followed";
        EXPECT_NE(impostor.requests()[0].find("\r\nX-Tallvane-Ask: feed\r\n"), std::string::npos);
        EXPECT_EQ(impostor.requests()[0].find("beef"), std::string::npos);
    }
}

TEST(BundledServer, TwoStartsGetTwoServers) {
    BundledServer first(kServer, 10s);
    BundledServer second(kServer, 10s);
    ASSERT_TRUE(first.word() && second.word());
    // Each start must get its own port and its own proof, so one server's answer cannot pass for
    // the other's.
    EXPECT_NE(*first.host(), *second.host());
    EXPECT_NE(first.word()->tokens.proof, second.word()->tokens.proof);
    EXPECT_EQ(versionAt(*first.host()).bytes(), "v1.000");
    EXPECT_EQ(versionAt(*second.host()).bytes(), "v1.000");
}

TEST(BundledServer, EachConnectionHasItsDeadlineHoweverSlowlyBytesCome) {
    // The 400 ms cover the whole connection; the four pieces below sleep 80 ms in all and stay
    // well inside.
    StartedServer server({"--stop-on-eof", "--token", "--deadline-ms", "400"});
    ASSERT_TRUE(server.word.has_value());
    const std::uint16_t port = server.word->port;

    test::ClientSocket pieces(port);
    ASSERT_TRUE(pieces.connected());
    // The cuts fall inside the path and inside the word Host, so the server has to join its reads
    // before it parses them.
    for (const char* piece : {"GET /gengxin/kes", "vo/tallvane.txt HTTP/1.1\r\nHo", "st: a\r\n", "\r\n"}) {
        ASSERT_TRUE(pieces.send(piece));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(bodyOf(pieces.receiveUntilClosed(10s).value_or("")), "v1.000");

    // More than 10000 bytes of head with no end: the server must refuse it with 431 instead of
    // reading on. The result of the send is dropped, since the server may close while bytes are
    // still going out.
    test::ClientSocket endless(port);
    (void)endless.send("GET / HTTP/1.1\r\n" + std::string(10000, 'x'));
    EXPECT_EQ(endless.receiveUntilClosed(10s).value_or("").substr(0, 12), "HTTP/1.1 431");

    test::ClientSocket stalled(port);
    ASSERT_TRUE(stalled.send("GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n"));
    // An empty string means closed without an answer; nullopt would mean that the connection was
    // still open after 10 s.
    EXPECT_EQ(stalled.receiveUntilClosed(10s), std::optional<std::string>("")) << "still open";

    // One byte every 50 ms never stalls a read, yet the connection ends at its deadline.
    test::ClientSocket trickle(port);
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::string> closed;
    // The 50 ms wait inside the loop is also the pause between bytes, so the 400 ms deadline
    // should fall after about eight of them. The 10 s bound ends the loop if the server never
    // closes.
    while (!closed && std::chrono::steady_clock::now() - started < 10s && trickle.send("x")) {
        closed = trickle.receiveUntilClosed(50ms);
    }
    EXPECT_EQ(closed, std::optional<std::string>("")) << "the trickling client kept its connection";
}

TEST(BundledServer, AnswersTheProgramBesideStalledClientsAndAFloodOfConnections) {
    // The stalled clients' deadline lies far beyond the test: only serving every
    // connection at once, and making room for new ones, gets the program its answer.
    StartedServer server({"--stop-on-eof", "--token", "--deadline-ms", "60000"});
    ASSERT_TRUE(server.word.has_value());
    // Holds the clients so that their connections stay open on this side until the program has its
    // answer.
    std::vector<std::unique_ptr<test::ClientSocket>> others;
    // Forty requests stop in the middle of a header and 200 more connections send nothing. None of
    // them is checked, since the server may drop some to make room.
    for (int i = 0; i < 40; ++i) {
        others.push_back(std::make_unique<test::ClientSocket>(server.word->port));
        (void)others.back()->send("GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\nX-Slow: ");
    }
    for (int i = 0; i < 200; ++i) others.push_back(std::make_unique<test::ClientSocket>(server.word->port));
    // Asked last, with 240 connections before it, and with 10 s to get an answer, far less than
    // the 60 s the stalled clients may stay.
    const app::VersionAnswer answer =
        askBundledServer(urlAt(server.host()), server.word->tokens, Text("silent"), {.deadline = 10s});
    EXPECT_FALSE(answer.noWordMessage.has_value());
    EXPECT_EQ(answer.published.bytes(), "v1.000");
}

TEST(BundledServer, EndsWhenItsInputClosesEvenWhileAClientTrickles) {
    // What happens when the program ends without its normal shutdown.
    StartedServer server({"--stop-on-eof", "--token", "--deadline-ms", "60000"});
    ASSERT_TRUE(server.word.has_value());
    test::ClientSocket trickle(server.word->port);
    ASSERT_TRUE(trickle.send("GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n"));
    std::atomic<bool> stop{false};
    // The thread uses stop and trickle by reference and must be joined before they go. The checks
    // up to the join are EXPECTs for that reason: a failed ASSERT would return with the thread
    // still running and end the process.
    std::thread trickling([&] {
        while (!stop && trickle.send("x")) std::this_thread::sleep_for(20ms);
    });
    // Lets a few of the bytes sent every 20 ms reach the server, so that it is busy with this
    // client when its input closes.
    std::this_thread::sleep_for(100ms);
    const auto closed = std::chrono::steady_clock::now();
    server.child->closeInput();
    // Its output ends with it: at once, though the trickling client is still served.
    EXPECT_EQ(server.child->readLine(closed + 1500ms), std::nullopt);
    // nullopt alone does not tell an ended output from a wait that ran out; less than 1500 ms gone
    // shows that the output really ended.
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1500ms);
    stop = true;
    trickling.join();
    EXPECT_EQ(versionAt(server.host()).bytes(), "");
}

TEST(BundledServer, APortInUseEndsTheServerBeforeItSaysItListens) {
    // Port 0 lets the system pick a free port. The holder must live to the end of the test, or the
    // child could take the port and print its line.
    const auto holder = listenOnLoopback(0);
    ASSERT_NE(holder, nullptr);
    const auto child = startChild(kServer, {"--port", std::to_string(holder->port()), "--stop-on-eof"});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->readLine(std::chrono::steady_clock::now() + 10s), std::nullopt);
}

TEST(BundledServer, OneThatDoesNotComeUpOrCannotStartGivesNoWord) {
    test::TempDir dir;
    // The silent server starts but prints nothing, so the 300 ms run out; the second path does not
    // exist in the fresh folder. The caller must see no word and no host in both cases.
    for (const std::string& program : {kSilentServer, dir.file("no-such-server")}) {
        BundledServer server(program, 300ms);
        EXPECT_FALSE(server.word().has_value()) << program;
        EXPECT_FALSE(server.host().has_value()) << program;
    }
}

TEST(BundledServer, WordsTheStartUpBelieves) {
    struct Case {
        const char* line;
        bool taken;
    };
    // A word is the loopback address with a port, then the ask and the proof, with nothing after
    // them. Ports 0 and 65536 lie just outside the valid range, and "ab " with nothing behind it
    // lacks the proof.
    const Case cases[] = {
        {"127.0.0.1:8931 ab cd", true},     {"127.0.0.1:8931", false},       {"127.0.0.1:0 ab cd", false},
        {"127.0.0.1:65536 ab cd", false},   {"127.0.0.1:89x1 ab cd", false}, {"10.0.0.1:8931 ab cd", false},
        {"127.0.0.1:8931 ab cd ef", false}, {"127.0.0.1:8931 ab ", false},   {"127.0.0.1: ab cd", false},
    };
    for (const Case& c : cases) {
        const auto word = parseServerWord(c.line);
        EXPECT_EQ(word.has_value(), c.taken) << c.line;
    }
    const auto word = parseServerWord("127.0.0.1:8931 ab cd");
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->port, 8931);
    EXPECT_EQ(word->tokens.ask, "ab");
    EXPECT_EQ(word->tokens.proof, "cd");
}

TEST(BundledServer, StartsFromAFolderWithSpacesAndChineseInItsName) {
    test::TempDir dir;
    // The u8 literal fixes the name as UTF-8; a narrow literal would be read in the system's code
    // page on Windows.
    const std::filesystem::path folder = dir.path() / std::filesystem::path(u8"比赛 程序");
    std::filesystem::create_directory(folder);
    const std::string directory = utf8Of(folder);
    // bundledServerPath gives UTF-8 text, so it goes through pathOf before the file system sees
    // it.
    std::filesystem::copy_file(std::filesystem::path(kServer), pathOf(bundledServerPath(directory)));
    BundledServer server(bundledServerPath(directory), 10s);
    ASSERT_TRUE(server.word().has_value());
    EXPECT_EQ(versionAt(*server.host()).bytes(), "v1.000");
}

TEST(BundledServer, StopsWhenItsStarterDiesWithoutShuttingDown) {
    // The starter leaves by _Exit, so its BundledServer is never destroyed; only the system
    // closing the dead process's handles can end the server's input.
    const auto starter = startChild(kFatalStarter, {kServer});
    ASSERT_NE(starter, nullptr);
    const auto host = starter->readLine(std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(host.has_value());
    // The starter prints "not ready" when it got no host, which this check catches.
    ASSERT_TRUE(host->starts_with("127.0.0.1:")) << *host;
    // The starter is gone once its output ends; the server follows when it sees its
    // input end, which the connection loop below waits for (bounded).
    EXPECT_EQ(starter->readLine(std::chrono::steady_clock::now() + 20s), std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The server may outlive its starter by a moment, so it is asked every 50 ms until it stops
    // answering or 20 s are over; the check after the loop decides.
    while (versionAt(Text(*host)).bytes() == "v1.000" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(versionAt(Text(*host)).bytes(), "") << "the server outlived its starter's fatal end";
}

TEST(Loopback, APortHeldByAListenerCannotBeTakenAgain) {
    const auto holder = listenOnLoopback(0);
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->port(), 0);
    // The test of a port in use rests on this: a second listener must be refused while the first
    // one lives.
    EXPECT_EQ(listenOnLoopback(holder->port()), nullptr);
}

TEST(StartUpHost, TheEnvironmentsHostOrTheBundledServerOfTheFolder) {
    // With a built-in host elsewhere the bundled server is never chosen, so the cases below could
    // not hold.
    if (!wantsBundledServer(nullptr, app::builtInUpdateHost())) {
        GTEST_SKIP() << "this build's update host is not on the loopback interface";
    }
    const std::string serverDirectory = utf8Of(std::filesystem::path(kServer).parent_path());
    const char* outer = std::getenv("TALLVANE_UPDATE_HOST");
    // Copied, because changing the variable may invalidate the pointer from getenv. The optional
    // keeps an unset variable apart from an empty one, so the right state can be put back at the
    // end.
    const std::optional<std::string> saved = outer != nullptr ? std::optional<std::string>(outer) : std::nullopt;
    // Names under .invalid never resolve, and this block only looks at the choice without
    // fetching.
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
        // The started server listens on a port of its own, so the host comes from its word and not
        // from the built-in address.
        EXPECT_NE(host, app::builtInUpdateHost());
        const app::VersionAnswer answer = start.fetch()(urlAt(host));
        EXPECT_FALSE(answer.noWordMessage.has_value());
        EXPECT_EQ(answer.published.bytes(), "v1.000");
    }
    {
        // A folder without the server says so, and asks nobody.
        test::TempDir empty;
        StartUpHost start(utf8Of(empty.path()), 300ms);
        // The choice follows the environment and the built-in host alone; a missing server file
        // does not change it and shows only in the message the fetch returns.
        ASSERT_TRUE(start.bundled());
        EXPECT_EQ(start.fetch()(urlAt(start.host())).noWordMessage, folderIncompleteMessage());
    }
    {
        // A server that does not come up gives no word; nobody else is asked.
        test::TempDir folder;
        std::filesystem::copy_file(std::filesystem::path(kSilentServer),
                                   pathOf(bundledServerPath(utf8Of(folder.path()))));
        StartUpHost start(utf8Of(folder.path()), 300ms);
        // Without a word from the server the host falls back to the configured one, but the fetch
        // must return the message instead of asking that address.
        EXPECT_EQ(start.host(), app::updateHostSetting());
        EXPECT_EQ(start.fetch()(urlAt(start.host())).noWordMessage, serverSilentMessage());
    }
    // nullptr unsets the variable again, so later tests in this process find the environment as it
    // was.
    test::setEnvironment("TALLVANE_UPDATE_HOST", saved ? saved->c_str() : nullptr);
}

TEST(StartUpHost, ItsMessagesSayWhatIsWrongInTheProgramsStyle) {
    for (const Text* message : {&folderIncompleteMessage(), &serverSilentMessage()}) {
        // The messages are held in GBK, so the ending, a full-width exclamation mark and three
        // spaces, is compared as GBK bytes; UTF-8 is only for the failure output.
        EXPECT_TRUE(message->bytes().ends_with(("！   "_gbk).bytes())) << utf8FromGbkLossy(*message);
    }
    // The message for an incomplete folder must also tell the user the remedy, to unpack the whole
    // archive.
    EXPECT_NE(utf8FromGbkLossy(folderIncompleteMessage()).find("解压整个压缩包"), std::string::npos);
}

}  // namespace
}  // namespace tv::desktop
