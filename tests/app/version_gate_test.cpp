// The version gate on the control model with a fake platform: the fetched URL, the
// byte-for-byte comparison, the two messages in order, the toolbox page, and the queued
// closing that still lets the rest of start-up run.
#include "app/version_gate.h"
#include "text_literal.h"

#include <gtest/gtest.h>

#include "text_printer.h"

#include <chrono>
#include <string>
#include <vector>

#include "loopback_http_server.h"
#include "recording_platform.h"
#include "ui/layout_names.h"
#include "web/page_fetch.h"

namespace tv::app {
namespace {

using test::t;

// A main window whose created handler runs the gate and then a stand-in for the
// catalogue stage, as start-up does. Not visible in its layout, so that only the gate
// can show it.
ui::WindowLayout gateWindowLayout() {
    ui::WindowLayout layout;
    layout.id = ui::names::kMainWindow;
    layout.title = t("Tallvane");
    layout.visible = false;
    layout.events.push_back(ui::EventBinding{Text(), ui::EventKind::Created, "onMainWindowCreated"});
    return layout;
}

struct GateRun {
    std::vector<std::string> log;
    std::vector<std::string> fetched;
    bool windowLeft = false;
};

// With no fetch given the gate runs as the program runs it, over the real page fetch.
GateRun runGate(const Text& host, const VersionFetch& fetch = nullptr) {
    GateRun run;
    test::RecordingPlatform platform;  // no actions: the first wait for input ends the run
    ui::Ui ui(platform);
    const ui::WindowLayout layout = gateWindowLayout();
    ui.bindHandler("onMainWindowCreated", [&](const ui::EventArgs&) {
        ui::WindowModel* main = ui.window(ui::names::kMainWindow);
        if (fetch) {
            versionGate(ui, *main, host, [&](const Text& url) {
                run.fetched.push_back(url.bytes());
                return fetch(url);
            });
        } else {
            versionGate(ui, *main, host);
        }
        platform.log.push_back(ui.window(ui::names::kMainWindow) ? "catalogue with window"
                                                                 : "catalogue without window");
    });
    ui.buildMainWindow(layout);
    try {
        ui.runMessageLoop();
    } catch (const test::NoMoreInput&) {
        run.windowLeft = true;  // the loop would now wait for the user
    }
    // What the user sees of the gate; focus moves and property writes are no part of it.
    for (const auto& line : platform.log) {
        if (!line.starts_with("focus ") && !line.starts_with("changed ")) run.log.push_back(line);
    }
    return run;
}

const std::string kFound = "message 0 信息： 发现新版本,";
const std::string kRetire = "message 64 提示 本软件已经合并到Quillorn资源工具箱内,请下载工具箱";

TEST(VersionGateTest, MatchingVersionShowsTheWindow) {
    const GateRun run = runGate(t("up.example:8931"), [](const Text&) { return t("v1.000"); });
    EXPECT_EQ(run.fetched, (std::vector<std::string>{"http://up.example:8931/gengxin/kesvo/tallvane.txt"}));
    EXPECT_EQ(run.log, (std::vector<std::string>{"shown MainWindow", "catalogue with window"}));
    EXPECT_TRUE(run.windowLeft);
}

TEST(VersionGateTest, EveryOtherAnswerRetiresTheProgram) {
    const char* answers[] = {"", "v1.001", "V1.000", "v1.000\r\n", "v1.000 ", " v1.000", "v1.0", "v1.0000"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        const GateRun run = runGate(t("up.example"), [&](const Text&) { return t(answer); });
        EXPECT_EQ(run.log, (std::vector<std::string>{
                               kFound + answer, kRetire, "url http://up.example",
                               "catalogue with window",  // the closing is queued: start-up goes on
                           }));
        EXPECT_FALSE(run.windowLeft);  // the queued closing ended the loop
    }
}

TEST(VersionGateTest, NoWordFromTheServerIsToldAndClosesWithoutRetiring) {
    const GateRun run =
        runGate(t("127.0.0.1:8931"), [](const Text&) { return VersionAnswer::noWord("程序文件夹不完整！   "_gbk); });
    // No new version announced, no toolbox page; the catalogue stage still runs.
    EXPECT_EQ(run.log, (std::vector<std::string>{"message 16 错误 程序文件夹不完整！   ", "catalogue with window"}));
    EXPECT_FALSE(run.windowLeft);
}

TEST(VersionGateTest, OverTheWire) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        bool passes;
        std::string shownText;
    };
    const Case cases[] = {
        {"v1.000", {test::LoopbackHttpServer::ok("v1.000")}, true, ""},
        {"redirect to v1.000",
         {"HTTP/1.1 302 Found\r\nLocation: /moved.txt\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
          test::LoopbackHttpServer::ok("v1.000")},
         true,
         ""},
        {"zero byte ends the text", {test::LoopbackHttpServer::ok(std::string("v1.000\0x", 8))}, true, ""},
        {"another version", {test::LoopbackHttpServer::ok("v2.003")}, false, "v2.003"},
        {"UTF-8 text converted",
         {test::LoopbackHttpServer::ok("\xE6\x96\xB0", "Content-Type: text/plain; charset=utf-8\r\n")},
         false,
         "新"},
        {"error page", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"}, false, "nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackHttpServer server;
        for (const auto& reply : c.replies) server.reply(reply);
        const Text host(server.hostPort());
        const GateRun run = runGate(host);
        if (c.passes) {
            EXPECT_EQ(run.log, (std::vector<std::string>{"shown MainWindow", "catalogue with window"}));
        } else {
            ASSERT_EQ(run.log.size(), 4u);
            EXPECT_EQ(run.log[0], kFound + c.shownText);
            EXPECT_EQ(run.log[2], "url http://" + server.hostPort());
        }
        EXPECT_EQ(server.requests().front().substr(0, 44), "GET /gengxin/kesvo/tallvane.txt HTTP/1.1\r\nHo");
    }
}

TEST(VersionGateTest, ShownAnswerKeepsTheFirst200Characters) {
    const std::string a199(199, 'a'), a200(200, 'a');
    std::string wide200;
    for (int i = 0; i < 200; ++i) wide200 += "\xD0\xC2";
    const std::string ellipsis = ("…"_gbk).bytes();
    struct Case {
        const char* name;
        std::string answer, shown;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "v2.003", "v2.003"},
        {"200 characters", a200, a200},
        {"201 characters", a200 + "b", a200 + ellipsis},
        {"two-byte character as the 200th", a199 + "\xD0\xC2", a199 + "\xD0\xC2"},
        {"two-byte character as the 201st", a200 + "\xD0\xC2", a200 + ellipsis},
        {"two-byte characters only", wide200 + "\xD0\xC2", wide200 + ellipsis},
        {"a last lone lead byte is a character", a199 + "\xD0", a199 + "\xD0"},
        {"a byte 0x80 leads a character", a199 + "\x80x" + "y", a199 + "\x80x" + ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownAnswer(t(c.answer)).bytes(), c.shown);
    }
}

// The check's limits as the HTTP layer gets them: 64 KiB, and 60 seconds for the whole
// check and for each of the layer's own time-outs.
TEST(VersionGateTest, TheChecksLimitsReachTheHttpLayer) {
    const web::FetchLimits limits = fetchLimits(VersionCheckLimits{});
    EXPECT_EQ(limits.maxBodyBytes, 64u << 10);
    EXPECT_EQ(limits.deadlineMs, 60'000);
    EXPECT_EQ(limits.connectTimeoutMs, 60'000);
    EXPECT_EQ(limits.stallTimeoutMs, 60'000);
    const web::FetchLimits shorter = fetchLimits({.deadline = std::chrono::milliseconds(300)});
    EXPECT_EQ(shorter.deadlineMs, 300);
}

// Hostile update servers, on the loopback fixture with the check's real fetch.
TEST(VersionGateTest, EndlessAnswerIsReadTo64KiBAndShownShort) {
    test::LoopbackHttpServer server;
    server.reply(test::LoopbackHttpServer::Reply{.raw = "HTTP/1.1 200 OK\r\n\r\n", .endless = std::string(4096, 'x')});
    const Text host(server.hostPort());
    EXPECT_EQ(versionFetch()(versionTextUrl(host)).published, t(std::string(64u << 10, 'x')));
    const GateRun run = runGate(host, versionFetch());
    ASSERT_EQ(run.log.size(), 4u);
    EXPECT_EQ(run.log[0], kFound + std::string(200, 'x') + "…");
    EXPECT_EQ(run.log[1], kRetire);
}

TEST(VersionGateTest, AnswerStillTricklingAtTheDeadlineIsNoAnswer) {
    test::LoopbackHttpServer server;
    // About 4 seconds for the whole reply, far past the deadline, yet never stalled.
    server.reply(test::LoopbackHttpServer::Reply{.raw = test::LoopbackHttpServer::ok("v1.000"), .trickleMs = 100});
    const Text host(server.hostPort());
    const auto began = std::chrono::steady_clock::now();
    const GateRun run = runGate(host, versionFetch({.deadline = std::chrono::milliseconds(300)}));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(run.log,
              (std::vector<std::string>{kFound, kRetire, "url http://" + host.bytes(), "catalogue with window"}));
    EXPECT_EQ(server.requests().size(), 1u);
    // Given up near the deadline, not after the whole trickle: a generous bound, half of it.
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST(VersionGateTest, SilentServerAtTheDeadlineIsNoAnswer) {
    test::LoopbackHttpServer server;
    server.reply(test::LoopbackHttpServer::Reply{.raw = "", .silent = true});
    const Text host(server.hostPort());
    const GateRun run = runGate(host, versionFetch({.deadline = std::chrono::milliseconds(300)}));
    EXPECT_EQ(run.log,
              (std::vector<std::string>{kFound, kRetire, "url http://" + host.bytes(), "catalogue with window"}));
}

TEST(VersionGateTest, NoServerRetiresWithTheBareMessage) {
    int deadPort = 0;
    {
        test::LoopbackHttpServer gone;
        deadPort = gone.port();
    }
    const Text host("127.0.0.1:" + std::to_string(deadPort));
    const GateRun run = runGate(host);
    EXPECT_EQ(run.log,
              (std::vector<std::string>{kFound, kRetire, "url http://" + host.bytes(), "catalogue with window"}));
}

}  // namespace
}  // namespace tv::app
