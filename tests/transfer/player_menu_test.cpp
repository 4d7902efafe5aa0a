// The player list's context menu on the control model: the import's one confirmation
// and one rebuild, the export through the save dialog and the copy to the clipboard.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/match_catalogue.h"
#include "faulty_file_system.h"
#include "folder_fixture.h"
#include "menu_session.h"
#include "register/player_register.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "transfer/match_check.h"
#include "transfer/player_export.h"
#include "transfer/player_menu.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::test {
namespace {

class MenuTest : public ::testing::Test, public MenuSession {};

TEST_F(MenuTest, TheListHasTheThreeCommands) {
    const auto& commands = ui.contextMenu(control(ui::names::kPlayerList));
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].text, gbkText("从剪贴板导入选手…"));
    EXPECT_EQ(commands[1].text, gbkText("导出为CSV文件…"));
    EXPECT_EQ(commands[2].text, gbkText("复制选手列表"));
    EXPECT_TRUE(ui.contextMenu(control(ui::names::kQqBox)).empty());
}

TEST_F(MenuTest, ImportAsksOnceWithTheCountsThenAddsAndRebuildsOnce) {
    openMatch();
    add("10001", "老");
    platform.clipboard = "10001 重复\r\n10002 新\r\nabc\r\n\r\n10002 又\r\n１０００３\r\n";
    platform.listClears = 0;
    choose(0);
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0],
              "将增加 2 名选手，第一轮记为赢。\r\nQQ号码重复，跳过 2 行。\r\n无法导入 1 行：\r\n    "
              "第3行：abc（QQ号码不是整数）\r\n"
              "是否导入？");
    EXPECT_EQ(platform.questionTitles[0], "导入选手");
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(platform.listClears, 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"10001|√|||||老|", "10002|√|||||新|", "10003|√||||||"}));
    EXPECT_EQ(control(ui::names::kPlayerList).currentRow(), -1);
}

TEST_F(MenuTest, SayingNoWritesNothing) {
    openMatch();
    add("10001", "老");
    const Bytes before = fileBytes(matchFile());
    platform.clipboard = "10002\n10003\n";
    platform.answer = false;
    platform.listClears = 0;
    choose(0);
    EXPECT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(fileBytes(matchFile()), before);
    EXPECT_EQ(platform.listClears, 0);
    EXPECT_EQ(rows().size(), 1u);
}

// The question says which round 1 mark the new players get (the 赢/输 choice for a
// plain list, none for CSV rows, which bring theirs), and the players get that one.
TEST_F(MenuTest, TheQuestionNamesTheRoundOneMarkTheyGet) {
    openMatch();
    const std::string csv = "QQ号码,第一轮,第二轮,第三轮,第四轮,第五轮,备注\r\n20003,1,1,0,0,0,c\r\n";
    struct Case {
        bool lose;
        std::string clipboard;
        std::string firstLine;
        std::string row;
    };
    const std::vector<Case> cases = {
        {true, "20001 x", "将增加 1 名选手，第一轮记为输。", "20001||||||x|"},
        {false, "20002 y", "将增加 1 名选手，第一轮记为赢。", "20002|√|||||y|"},
        {true, csv, "将增加 1 名选手。", "20003|√|√||||c|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        act([&] { ui.click(control(c.lose ? ui::names::kLoseMark : ui::names::kWinMark)); });
        platform.clipboard = c.clipboard;
        platform.questions.clear();
        choose(0);
        ASSERT_EQ(platform.questions.size(), 1u);
        EXPECT_EQ(platform.questions[0].substr(0, platform.questions[0].find("\r\n")), c.firstLine);
        EXPECT_EQ(rows().back(), c.row);
    }
}

TEST(MenuCases, NothingToImportIsToldWithoutAQuestion) {
    struct Case {
        const char* name;
        bool open;
        int round;
        std::optional<std::string> clipboard;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no match open", false, 0, "10001", "请先在左边的菜单中选择一个比赛！   "},
        {"empty clipboard", true, 0, std::nullopt, "剪贴板中没有文字！   "},
        {"blank clipboard", true, 0, " \r\n\t\r\n", "剪贴板中没有文字！   "},
        {"round 2 chosen", true, 1, "10001", "请先选择第一轮再导入选手！   "},
        {"only duplicates and refusals", true, 0, "10001\n0\n",
         "将增加 0 名选手。\r\nQQ号码重复，跳过 1 行。\r\n无法导入 1 行：\r\n    第2行：0（QQ号码超出范围）\r\n"
         "没有可以增加的选手！   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuSession session;  // a fresh one each time: the cases differ in whether a match is open
        if (c.open) {
            session.openMatch();
            session.add("10001", "");
        }
        if (c.round != 0) {
            session.act([&] { session.ui.pickEntry(session.control(ui::names::kRoundSelector), c.round); });
        }
        session.platform.clipboard = c.clipboard;
        session.platform.messages.clear();
        session.choose(0);
        EXPECT_TRUE(session.platform.questions.empty());
        ASSERT_EQ(session.platform.messages.size(), 1u);
        EXPECT_EQ(session.platform.messages[0], c.message);
        EXPECT_EQ(session.rows().size(), c.open ? 1u : 0u);
    }
}

TEST_F(MenuTest, ConfirmationShowsTheFirstRefusedLinesOnly) {
    openMatch();
    platform.clipboard = "a1\na2\na3\na4\na5\na6\na7\n10001 " + std::string(60, 'r') + "\n";
    platform.answer = false;
    choose(0);
    ASSERT_EQ(platform.questions.size(), 1u);
    const std::string& q = platform.questions[0];
    EXPECT_NE(q.find("无法导入 7 行：\r\n    第1行：a1（QQ号码不是整数）\r\n"), std::string::npos) << q;
    EXPECT_NE(q.find("第5行：a5"), std::string::npos);
    EXPECT_EQ(q.find("第6行"), std::string::npos);
    EXPECT_NE(q.find("    另有 2 行。\r\n"), std::string::npos);
    EXPECT_NE(q.find("其中 1 条备注超过50字节，已截断。\r\n"), std::string::npos);
}

TEST_F(MenuTest, ExportWritesTheCsvFileThroughTheSaveDialog) {
    openMatch();
    add("10001", "冠军");
    add("20002", "a,b");
    const std::string csv = transfer::csvFile({player(10001, "10000", "冠军"), player(20002, "10000", "a,b")});

    platform.savePath = folder.file("out.csv");
    writeBytes(*platform.savePath, Bytes(5000, 'x'));  // an existing file is replaced whole
    choose(1);
    EXPECT_EQ(platform.suggested, std::vector<std::string>{"2007年8月.csv"});
    const Bytes written = fileBytes(*platform.savePath);
    EXPECT_EQ(std::string(written.begin(), written.end()), csv);
    EXPECT_EQ(platform.messages, std::vector<std::string>{"导出成功！   "});

    platform.messages.clear();
    platform.savePath = folder.file("no/such/folder/out.csv");
    choose(1);
    EXPECT_EQ(platform.messages, std::vector<std::string>{"导出失败，无法写入文件！   "});
    EXPECT_EQ(platform.icons.back(), ui::MessageIcon::Error);

    platform.messages.clear();
    platform.savePath.reset();  // cancelled
    choose(1);
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(MenuTest, CopyPutsTheCsvOnTheClipboardAndLeavesTheCursor) {
    openMatch();
    add("10001", "冠军");
    add("10002", "");
    act([this] { ui.clickRow(control(ui::names::kPlayerList), 1); });
    const int record = store.recordNumber();
    choose(2);
    ASSERT_EQ(platform.copied.size(), 1u);
    EXPECT_EQ(platform.copied[0], transfer::csvText({player(10001, "10000", "冠军"), player(10002, "10000", "")}));
    EXPECT_EQ(store.recordNumber(), record);
    EXPECT_EQ(control(ui::names::kPlayerList).currentRow(), 1);
}

// Fails the Nth file call of an import of five players, N = 1, 2, ... until an import
// meets no fault, in both modes; after each, the file is a valid match holding every
// player once, and what it holds is what the user was told.
TEST(MenuFaults, AnImportStoppedAnywhereLeavesWhatTheUserWasTold) {
    int runs = 0;
    for (const auto mode : {store::FaultyFileSystem::Mode::FailOnce, store::FaultyFileSystem::Mode::Crash}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(testing::Message()
                         << (mode == store::FaultyFileSystem::Mode::Crash ? "crash" : "fail once") << " at call " << n);
            store::FaultyFileSystem fs;
            const auto folder = std::make_shared<Folder>();
            auto session = std::make_unique<MenuSession>(fs, folder);
            session->openMatch();
            session->add("10001", "");
            session->platform.clipboard = "20001\n20002\n20003\n20004\n20005\n";
            session->platform.messages.clear();
            fs.reset();
            fs.failCall(n, mode);
            session->choose(0);
            ++runs;
            const std::vector<std::string> messages = session->platform.messages;
            const bool hit = fs.faultHit();
            session.reset();  // the program ends: its files close, with any lock a failed unlock left

            // What the user was told: the import's own messages, if any.
            std::optional<int> told;
            bool readFailed = false;
            for (const std::string& message : messages) {
                if (message == "读取选手列表失败！   ") readFailed = true;
                const std::string prefix = "导入中断，只增加了 ";
                if (message.rfind(prefix, 0) == 0) told = std::stoi(message.substr(prefix.size()));
            }
            const int expected = told ? *told : readFailed ? 0 : 5;

            const std::vector<transfer::Finding> findings =
                transfer::checkFolder(store::realFileSystem(), folder->dir(), {gbkText("2007年8月")});
            for (const transfer::Finding& f : findings) {
                // Opening mends an uncounted record behind the others; nothing else may be wrong.
                EXPECT_EQ(f.repair, transfer::Finding::Repair::Length) << f.file << ": " << f.what;
            }
            const ToolRun exported = runTool({"--dir", folder->dir(), "export", "2007年8月"});
            const transfer::ParsedInput held = transfer::parsePlayers(exported.out, true);
            // A stop once the players were on the disk, before the count took them in:
            // opening keeps whole records behind the count, so the next start has them.
            const bool keptByOpening = mode == store::FaultyFileSystem::Mode::Crash && held.players.size() == 6u;
            if (!keptByOpening) {
                ASSERT_EQ(held.players.size(), 1u + static_cast<std::size_t>(expected)) << exported.err;
            }
            const int shown = keptByOpening ? 5 : expected;
            for (int i = 0; i < shown; ++i) {
                EXPECT_EQ(held.players[1 + static_cast<std::size_t>(i)].player.qq, 20001u + static_cast<unsigned>(i));
            }
            if (!hit) {
                EXPECT_TRUE(messages.empty());
                break;
            }
            if (expected < 5) {
                EXPECT_FALSE(messages.empty()) << "a failure nobody was told of";
            }
        }
    }
    std::printf("import fault loop: %d runs\n", runs);
}

}  // namespace
}  // namespace tv::test
