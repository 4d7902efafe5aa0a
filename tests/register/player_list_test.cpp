// The player list rebuilt from the open match, and what the register does with none.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "program_session.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using test::gbk;
using test::Session;
using Rows = std::vector<std::vector<std::string>>;

store::Values player(std::int32_t qq, std::array<bool, 5> marks, const std::string& remark) {
    store::Values values{store::Value(qq)};
    for (bool mark : marks) values.emplace_back(store::Value(mark));
    values.emplace_back(store::Value(gbk(remark)));
    return values;
}

TEST(PlayerList, ShowsEveryFieldAndLeavesTheCursorAtTheEnd) {
    Session s;
    s.menuItem(0, 0);
    ASSERT_TRUE(s.players.openMatch());
    const std::string fifty(50, 'r');
    ASSERT_TRUE(s.store.addRecord(player(10001, {true, true, false, false, false}, "冠军")));
    ASSERT_TRUE(s.store.addRecord(player(-42, {false, false, false, false, true}, "")));
    ASSERT_TRUE(s.store.addRecord(player(7, {}, fifty + "cut")));
    s.players.refreshPlayerList();
    EXPECT_EQ(s.rows(), (Rows{{"10001", "√", "√", "", "", "", "冠军"},
                              {"4294967254", "", "", "", "", "√", ""},
                              {"7", "", "", "", "", "", fifty}}));
    EXPECT_EQ(s.mainControl(ui::names::kPlayerList).currentRow(), -1);
    ASSERT_TRUE(s.selectOpenMatch());
    EXPECT_EQ(s.store.recordNumber(), 4);
    EXPECT_FALSE(std::get<bool>(s.store.readField(2).value));
}

TEST(PlayerList, EmptyMatchGivesAnEmptyList) {
    Session s;
    s.menuItem(0, 0);
    EXPECT_TRUE(s.rows().empty());
    EXPECT_EQ(s.mainControl(ui::names::kPlayerList).currentRow(), -1);
    ASSERT_TRUE(s.selectOpenMatch());
    EXPECT_EQ(s.store.recordNumber(), 1);
}

// Until a match is open nothing reads or changes the catalogue or any file: a read of
// the catalogue's missing field 2 (round 1's mark) would end the program.
TEST(PlayerList, NoMatchOpenTouchesNoFile) {
    Session s;
    const Bytes catalogueBefore = test::readFile(s.file("lishibisai.edb"));
    s.set(ui::names::kQqBox, "10001");
    s.click(ui::names::kAddButton);
    s.click(ui::names::kModifyButton);
    s.click(ui::names::kDeleteButton);
    for (int round = 0; round < 5; ++round) {
        s.pick(ui::names::kRoundSelector, round);
        s.click(ui::names::kWinMark);
    }
    s.type(ui::names::kQqBox, "123");
    EXPECT_FALSE(s.players.findPlayerByQq());
    s.then([](ui::Ui& ui) { ui.click(ui.mainWindow()->control(ui::names::kRoundViewButtons[2])); });
    s.then([](ui::Ui& ui) { ui.closeBox(*ui.inputWindow()); });
    s.drain();
    EXPECT_TRUE(s.rows().empty());
    EXPECT_EQ(test::readFile(s.file("lishibisai.edb")), catalogueBefore);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(s.dir()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"lishibisai.edb"});
    // "增加", "修改" and "删除" ask for a match first; the round rule refuses as for an
    // empty row (no record has won anything).
    const auto messages = s.takeMessages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "请先在左边的菜单中选择一个比赛！   ");
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_EQ(messages[2], messages[0]);
    EXPECT_EQ(messages.size(), 3u + 4u);
    EXPECT_EQ(messages[3], "第一轮失败，没资格再参赛！   ");
    // The catalogue is still the current database and its cursor where opening left it.
    EXPECT_EQ(s.store.recordCount(), 1);
}

}  // namespace
}  // namespace tv::reg
