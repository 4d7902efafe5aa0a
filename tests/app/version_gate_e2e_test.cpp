// The version check end to end: the built tallvane-script against a loopback update
// server (or none), in a fresh program directory each time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loopback_http_server.h"
#include "script_driver_run.h"
#include "temp_dir.h"

namespace tv::app {
namespace {

using test::LoopbackHttpServer;

// Starts the built driver as its own process and judges the version check by what it prints, one
// JSON event per line. runDriver gathers those lines, the exit status and whether the catalogue
// file appeared; expectPass and expectRetired hold them against the two possible outcomes. Replies
// have to be queued on the server before runDriver is called, since it returns only after the
// driver's run is over.
struct DriverRun {
    std::vector<std::string> lines;
    int status = -1;
    bool catalogueWritten = false;
};

// Runs the driver with an empty script: the program starts, and the driver ends it.
DriverRun runDriver(const std::string& updateHost) {
    test::TempDir dir;
    const test::DriverRun process = test::runScriptDriver(TALLVANE_SCRIPT_EXE, dir.path(), updateHost, "/dev/null");
    DriverRun run;
    // A process that did not start leaves status at -1 and no lines, so both expect helpers fail
    // on it.
    if (!process.started) return run;
    run.status = process.status;
    const std::string& output = process.output;
    // Only text closed by a line feed becomes a line; an unfinished last line is dropped.
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(output.substr(start, end - start));
    run.catalogueWritten = std::filesystem::exists(dir.path() / "lishibisai.edb");
    return run;
}

bool has(const DriverRun& run, const std::string& fragment) {
    for (const auto& line : run.lines) {
        if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
}

const std::string kSecond =
    R"({"event":"message","icon":64,"title":"提示","text":"本软件已经合并到Quillorn资源工具箱内,请下载工具箱"})";

// shownText goes into the JSON as it stands, so callers pass it already escaped: the line-break
// case hands over backslash sequences, not control characters.
std::string firstMessage(const std::string& shownText) {
    return R"({"event":"message","icon":0,"title":"信息：","text":"发现新版本,)" + shownText + R"("})";
}

void expectPass(const DriverRun& run) {
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), R"({"event":"shown","window":"MainWindow"})");
    EXPECT_FALSE(has(run, R"("event":"message")"));
    EXPECT_FALSE(has(run, R"("event":"browser")"));
    EXPECT_FALSE(has(run, R"("event":"exit")"));  // still running when the script ends
}

void expectRetired(const DriverRun& run, const std::string& host, const std::string& shownText) {
    EXPECT_EQ(run.status, 0);
    // Guards the indexed reads below. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], firstMessage(shownText));
    EXPECT_EQ(run.lines[1], kSecond);
    EXPECT_EQ(run.lines[2], R"({"event":"browser","url":"http://)" + host + R"("})");
    // The closing may stand anywhere in the output, while the exit has to be the last line.
    EXPECT_TRUE(has(run, R"({"event":"closed","window":"MainWindow"})"));
    EXPECT_EQ(run.lines.back(), R"({"event":"exit","status":0})");
}

TEST(VersionGateEndToEnd, PublishedVersionLetsTheProgramRun) {
    LoopbackHttpServer server;
    server.reply(LoopbackHttpServer::ok("v1.000"));
    const DriverRun run = runDriver(server.hostPort());
    expectPass(run);
    EXPECT_TRUE(run.catalogueWritten);
    ASSERT_EQ(server.requests().size(), 1u);
    // 42 characters are the whole request line with its CR LF; the headers after it are not
    // compared.
    EXPECT_EQ(server.requests()[0].substr(0, 42), "GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\n");
}

TEST(VersionGateEndToEnd, RedirectToThePublishedVersionIsFollowed) {
    LoopbackHttpServer server;
    server.reply(
        "HTTP/1.1 302 Found\r\nLocation: /gengxin/kesvo/moved.txt\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    server.reply(LoopbackHttpServer::ok("v1.000"));
    expectPass(runDriver(server.hostPort()));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(VersionGateEndToEnd, EveryOtherOutcomeRetiresTheProgram) {
    struct Case {
        const char* name;
        std::string reply;  // empty: no server at all
        std::string shownText;
    };
    // The body counts whatever the status: the 404 puts its "missing" into the message.
    const Case cases[] = {
        {"no server", "", ""},
        {"another version", LoopbackHttpServer::ok("v1.001"), "v1.001"},
        {"version and a line break", LoopbackHttpServer::ok("v1.000\r\n"), R"(v1.000\r\n)"},
        {"error page", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string host;
        DriverRun run;
        if (c.reply.empty()) {
            {
                // The server ends with this block, so the port was real a moment ago but has no
                // listener when the driver connects.
                LoopbackHttpServer gone;
                host = gone.hostPort();
            }
            run = runDriver(host);
        } else {
            LoopbackHttpServer server;
            server.reply(c.reply);
            host = server.hostPort();
            run = runDriver(host);
        }
        expectRetired(run, host, c.shownText);
        // The catalogue stage runs in both outcomes: its file is written all the same.
        EXPECT_TRUE(run.catalogueWritten);
    }
}

}  // namespace
}  // namespace tv::app
