// The round jobs on the player list's context menu, on the control model: the
// commands, marking from the clipboard with its one question, a round set to lost
// that asks about the later wins, the draw window, progress, history and the club's
// table.
#include <gtest/gtest.h>

#include "menu_session.h"
#include "rounds/club.h"
#include "rounds/round_menu.h"
#include "rounds/round_windows.h"
#include "transfer/player_table.h"

namespace tv::test {
namespace {

using rounds::names::kCopyPictureButton;
using rounds::names::kCopyTextButton;
using rounds::names::kMarkByesButton;
using rounds::names::kRedrawButton;
using rounds::names::kTablesOfFour;
using rounds::names::kTextBox;

// The menu session with the round jobs added after the player list's own commands.
class RoundMenuTest : public ::testing::Test, public MenuSession {
protected:
    // Runs once the base session and `round` are built. Tests look commands up by their text, so
    // the jobs have to be on the menu before the first lookup.
    RoundMenuTest() { round.bind(); }

    // Opens the match, then writes its players straight to the file and lists them.
    void withPlayers(const std::vector<transfer::Player>& players) {
        // The file is written first, so openMatch() finds these players in it. A second call in
        // the same test puts a fresh list in place of what the earlier steps changed.
        folder.match("2007年8月", players);
        openMatch();
    }
    // Reads through a second store on the same file, so the tests compare what was really written
    // and not what the session holds in memory.
    std::vector<transfer::Player> stored() {
        store::RecordStore other;
        EXPECT_TRUE(other.openDatabaseAt(matchFile(), Text()));
        return *transfer::readPlayers(other);
    }
    // Rounds count from 1 and the selector's entries from 0, so round 3 picks entry 2.
    void pickRound(int round) {
        act([&] { ui.pickEntry(control(ui::names::kRoundSelector), round - 1); });
    }
    // Searches the menu as it stands now. The draw command's text names the chosen round, so
    // pickRound() must come before a lookup of "第二轮分桌…".
    int command(const std::string& text) {
        const auto& commands = ui.contextMenu(control(ui::names::kPlayerList));
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].text == gbkText(text)) return static_cast<int>(i);
        }
        ADD_FAILURE() << "no command " << text;
        return -1;
    }
    // Chooses the command; `inWindow` runs while the window it opens is up (then it is
    // closed), and receives it.
    void chooseWith(const std::string& text, const std::string& windowId,
                    const std::function<void(ui::WindowModel&)>& inWindow) {
        const int index = command(text);
        // Both actions are queued before drain() starts, because the second has to run while the
        // window opened by the first is still up. They hold copies of the index, the window id and
        // the callback.
        platform.actions.push_back([this, index] { ui.chooseMenuCommand(control(ui::names::kPlayerList), index); });
        platform.actions.push_back([this, windowId, inWindow] {
            ui::WindowModel* window = ui.window(windowId);
            // ASSERT_NE leaves only this lambda. A missing window is reported with its id and is
            // neither used nor closed.
            ASSERT_NE(window, nullptr) << windowId;
            inWindow(*window);
            ui.closeBox(*window);
        });
        drain();
    }
    void clickIn(ui::WindowModel& window, const ui::LayoutName& button) { ui.click(window.control(button)); }

    // The references handed over belong to the base session, which is built before this member and
    // destroyed after it.
    rounds::RoundMenu round{ui, players, store.fileSystem(), folder.dir()};
};

TEST_F(RoundMenuTest, TheCommandsFollowTheListsOwnAndTheChosenRound) {
    std::vector<std::string> texts;
    for (const ui::MenuCommand& c : ui.contextMenu(control(ui::names::kPlayerList)))
        texts.push_back(utf8FromGbkLossy(c.text));
    // The first three are the list's own commands, and the five round jobs follow, so the draw
    // command has index 4. Round 1 is chosen at the start, as its text shows.
    EXPECT_EQ(texts, (std::vector<std::string>{"从剪贴板导入选手…", "导出为CSV文件…", "复制选手列表",
                                               "从剪贴板标记胜者…", "第一轮分桌…", "比赛进度", "选手历史", "排行榜"}));
    pickRound(3);
    EXPECT_EQ(ui.contextMenu(control(ui::names::kPlayerList))[4].text, gbkText("第三轮分桌…"));
    // The register's own work on a new round still runs: "增加" is for round 1 only.
    EXPECT_TRUE(control(ui::names::kAddButton).disabled());
}

TEST_F(RoundMenuTest, MarkingAsksOnceWithTheCountsThenMarksAndRebuildsOnce) {
    // Digit n of the string is the win in round n. 10001 has won round 2 already, 10003 lost round
    // 1, and the other six have won round 1 only, so each group of the question gets a known
    // count.
    withPlayers({player(10001, "11000", "甲"), player(10002, "10000", ""), player(10003, "00000", ""),
                 player(10004, "10000", ""), player(10005, "10000", ""), player(10006, "10000", ""),
                 player(10007, "10000", ""), player(10008, "10000", "")});
    pickRound(2);
    platform.clipboard = "1桌 10001 胜\n2桌 10002 胜 3桌 10003 胜\n10004 10005 10006 10007 10008\n99999 胜\n";
    // Set back after opening the match and picking the round, so the count below covers the
    // marking alone.
    platform.listClears = 0;
    choose(command("从剪贴板标记胜者…"));
    ASSERT_EQ(platform.questions.size(), 1U);
    // Six players are to be marked, but the question names the first five and ends the list with
    // 等.
    EXPECT_EQ(platform.questions[0],
              "将标记为第二轮胜者 6 名：10002、10004、10005、10006、10007等。\r\n"
              "已是第二轮胜者 1 名：10001。\r\n"
              "不在本比赛中 1 个：99999。\r\n"
              "没有资格（第一轮未胜）1 名：10003。\r\n"
              "是否标记？");
    EXPECT_EQ(platform.questionTitles[0], "标记胜者");
    // Six marks lead to one rebuild of the list, not one for each player.
    EXPECT_EQ(platform.listClears, 1);
    EXPECT_TRUE(platform.messages.empty());
    // Rounds are indexed from 0, so rounds[1] is round 2. Only 10003 may lack it: 10001 had it
    // before and the others have just got it.
    for (const transfer::Player& p : stored()) EXPECT_EQ(p.rounds[1], p.qq != 10003) << p.qq;
    EXPECT_EQ(rows()[1], "10002|√|√|||||");
}

TEST_F(RoundMenuTest, SayingNoOrNothingToMarkWritesNothing) {
    withPlayers({player(10001, "10000", ""), player(10002, "00000", "")});
    pickRound(2);
    // The whole file is compared at the end, so any write by one of the three attempts would show,
    // whichever field it touched.
    const Bytes before = fileBytes(matchFile());
    platform.answer = false;
    // 10001 can be marked, so the question comes and is answered with no. 10002 lost round 1 and
    // could not be marked in any case.
    platform.clipboard = "10001 10002";
    choose(command("从剪贴板标记胜者…"));
    EXPECT_EQ(platform.questions.size(), 1U);
    platform.clipboard = "10002 胜 3桌";  // not eligible: no question
    choose(command("从剪贴板标记胜者…"));
    // The count runs on from the first attempt, so it is still 1 when no new question was asked.
    EXPECT_EQ(platform.questions.size(), 1U);
    ASSERT_EQ(platform.messages.size(), 1U);
    EXPECT_TRUE(platform.messages[0].ends_with("没有可以标记的选手！   ")) << platform.messages[0];
    // The only digit is a table number, far too short for a QQ number, so this ends in a message
    // of its own.
    platform.clipboard = "第3桌 胜";
    choose(command("从剪贴板标记胜者…"));
    EXPECT_EQ(platform.messages.back(), "剪贴板中没有QQ号码！   ");
    EXPECT_EQ(fileBytes(matchFile()), before);
}

TEST_F(RoundMenuTest, ALostRoundAsksWhetherTheLaterWinsGoToo) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "是" : "否");
        platform.questions.clear();
        // Each pass writes the players anew, so the second one starts from "11110" whatever the
        // first did.
        withPlayers({player(10001, "11110", "甲"), player(10002, "10000", "")});
        const Bytes before = fileBytes(matchFile());
        act([&] { ui.clickRow(control(ui::names::kPlayerList), 0); });
        pickRound(2);
        act([&] { ui.click(control(ui::names::kLoseMark)); });
        // The answer has to be set before the click on 修改, since the question is asked while that
        // click is handled.
        platform.answer = yes;
        act([&] { ui.click(control(ui::names::kModifyButton)); });
        ASSERT_EQ(platform.questions.size(), 1U);
        // Of the rounds after the second, "11110" has won 3 and 4 but not 5, so just those two are
        // named.
        EXPECT_EQ(platform.questions[0],
                  "该选手第三轮、第四轮也是胜者。第二轮改为输，是否同时取消其后各轮的胜出记录？");
        if (yes) {
            // Yes clears round 2 and the later wins together, turning "11110" into "10000". No
            // drops the whole change: round 2 stays won as well and the file keeps its bytes.
            EXPECT_EQ(stored()[0], player(10001, "10000", "甲"));
        } else {
            EXPECT_EQ(fileBytes(matchFile()), before);
        }
    }
    // No later win: no question.
    platform.questions.clear();
    // 10002 has won round 1 only, so taking that win away leaves nothing later to ask about.
    act([&] { ui.clickRow(control(ui::names::kPlayerList), 1); });
    pickRound(1);
    act([&] { ui.click(control(ui::names::kLoseMark)); });
    act([&] { ui.click(control(ui::names::kModifyButton)); });
    EXPECT_TRUE(platform.questions.empty());
    EXPECT_EQ(stored()[1], player(10002, "00000", ""));
}

TEST_F(RoundMenuTest, TheDrawWindowDrawsCopiesAndMarksTheByes) {
    std::vector<transfer::Player> eleven;
    // Eleven players who won round 1 give byes at both sizes: 3 tables and 2 byes at three a
    // table, 2 tables and 3 byes at four.
    for (std::uint32_t i = 0; i < 11; ++i) eleven.push_back(player(10001 + i, "10000", ""));
    withPlayers(eleven);
    pickRound(2);
    std::string first;
    std::string redrawn;
    std::string fours;
    chooseWith("第二轮分桌…", rounds::names::kDrawWindow, [&](ui::WindowModel& w) {
        first = utf8FromGbkLossy(w.control(kTextBox).text());
        // The order of the clicks matters. Both copies are taken before the table size changes, so
        // they must match the first draw, while the byes are marked last, from the redrawn one.
        clickIn(w, kCopyTextButton);
        clickIn(w, kCopyPictureButton);
        clickIn(w, kTablesOfFour);
        fours = utf8FromGbkLossy(w.control(kTextBox).text());
        clickIn(w, kRedrawButton);
        redrawn = utf8FromGbkLossy(w.control(kTextBox).text());
        clickIn(w, kMarkByesButton);
    });
    ASSERT_TRUE(first.starts_with("第二轮分桌（抽签号 ")) << first;
    // The text is that of the draw number it names, as tallvane-match draws it.
    const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(first.substr(first.find("号 ") + 4)));
    const auto seats = rounds::roundPlayers(eleven, 2);
    // The same players, round, number and table size give the same draw, so the expected text can
    // be worked out again here from the number alone.
    EXPECT_EQ(first, utf8FromGbkLossy(rounds::drawText(rounds::drawTables(seats, 2, number, 3))));
    ASSERT_EQ(platform.copied.size(), 1U);
    EXPECT_EQ(utf8FromGbkLossy(platform.copied[0]), first);
    ASSERT_EQ(platform.pictures.size(), 1U);
    EXPECT_EQ(platform.pictures[0], rounds::drawPicture(rounds::drawTables(seats, 2, number, 3)));
    EXPECT_EQ(platform.pictures[0].rows.size(), 4U);  // three tables and the byes
    // Tables of four keep the number; 重新抽签 draws with a new one.
    const rounds::Draw atFour = rounds::drawTables(seats, 2, number, 4);
    EXPECT_EQ(fours, utf8FromGbkLossy(rounds::drawText(atFour)));
    // The comma belongs to the prefix. Without it, a first number 12 would also match a new number
    // such as 123.
    EXPECT_FALSE(redrawn.starts_with("第二轮分桌（抽签号 " + std::to_string(number) + "，")) << redrawn;
    // Drawing again keeps the tables of four: 11 players fill 2 tables and leave 3 over.
    EXPECT_NE(redrawn.find("11 人，2 桌，轮空 3 人"), std::string::npos) << redrawn;
    // The byes of the draw shown then are asked about and marked.
    ASSERT_EQ(platform.questions.size(), 1U);
    EXPECT_TRUE(platform.questions[0].starts_with("将标记为第二轮胜者 3 名：")) << platform.questions[0];
    std::size_t marked = 0;
    // Nobody had won round 2 before, so this counts exactly the byes that were marked.
    for (const transfer::Player& p : stored()) marked += p.rounds[1] ? 1 : 0;
    EXPECT_EQ(marked, 3U);
}

TEST_F(RoundMenuTest, ProgressHistoryAndTheClubsTable) {
    // Three entries for three outcomes: a match that can be read, one without a file, and one
    // whose 100 bytes are no database.
    folder.catalogue({"2007年8月", "缺", "坏"});
    writeBytes(folder.file("坏.edb"), Bytes(100, 7));
    withPlayers({player(10001, "11100", "甲"), player(10002, "11000", ""), player(10003, "10000", "")});
    rounds::Club club = *rounds::readClub(store::realFileSystem(), folder.dir());
    std::string progress;
    chooseWith("比赛进度", rounds::names::kReportWindow, [&](ui::WindowModel& w) {
        EXPECT_EQ(utf8FromGbkLossy(w.title()), "比赛进度");
        progress = utf8FromGbkLossy(w.control(kTextBox).text());
        clickIn(w, kCopyTextButton);
        clickIn(w, kCopyPictureButton);
    });
    const rounds::Progress figures = rounds::progressOf(club.matches[0].players);
    // The expected text comes from the same functions the library offers, so this checks that the
    // window shows the right match, not how the text is worded.
    EXPECT_EQ(progress, utf8FromGbkLossy(rounds::progressText(gbkText("2007年8月"), figures)));
    ASSERT_EQ(platform.pictures.size(), 1U);
    EXPECT_EQ(platform.pictures[0], rounds::progressPicture(gbkText("2007年8月"), figures));

    // History wants a row.
    choose(command("选手历史"));
    EXPECT_EQ(platform.messages.back(), "请先在列表中选择一名选手！   ");
    act([&] { ui.clickRow(control(ui::names::kPlayerList), 1); });
    std::string history;
    chooseWith("选手历史", rounds::names::kReportWindow, [&](ui::WindowModel& w) {
        history = utf8FromGbkLossy(w.control(kTextBox).text());
        EXPECT_TRUE(w.control(kCopyPictureButton).disabled());
    });
    // 10002 holds "11000" in the one readable match: 1 match, 2 rounds won, no title. The two
    // unreadable matches are named with their reasons and not counted.
    EXPECT_EQ(history,
              "选手历史：10002\r\n2007年8月：胜第一轮、第二轮\r\n合计：参赛 1 场，胜 2 轮，冠军 0 次\r\n"
              "未计入的比赛：缺（文件缺失）、坏（无法读取）\r\n");
    std::string table;
    chooseWith("排行榜", rounds::names::kReportWindow,
               [&](ui::WindowModel& w) { table = utf8FromGbkLossy(w.control(kTextBox).text()); });
    EXPECT_EQ(table, utf8FromGbkLossy(rounds::leaderboardText(rounds::leaderboard(club), club, 0)));
    EXPECT_NE(table.find("未计入的比赛：缺（文件缺失）、坏（无法读取）"), std::string::npos);
    // The player operations still act on the open match.
    act([&] { ui.replaceText(control(ui::names::kQqBox), gbkText("10003")); });
    // Typing the number moves the list to the third player, which is row 2 counted from 0.
    EXPECT_EQ(control(ui::names::kPlayerList).currentRow(), 2);
}

}  // namespace
}  // namespace tv::test
