// Adding, changing and deleting players, the QQ search and the row selection.
#include <gtest/gtest.h>

#include "db_file_builder.h"
#include "program_session.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using test::gbk;
using test::Session;
using test::utf8;
using Rows = std::vector<std::vector<std::string>>;

// A session with the first match of the catalogue open.
struct Editing : ::testing::Test {
    Editing() { s.menuItem(0, 0); }
    std::string matchFile() { return s.file("2007年8月.edb"); }
    std::string text(const ui::LayoutName& control) { return utf8(s.mainControl(control).text()); }
    int currentRow() { return s.mainControl(ui::names::kPlayerList).currentRow(); }
    std::string focus() {
        ui::ControlModel* focused = s.main().focus();
        return focused ? utf8(focused->name()) : std::string();
    }
    Session s;
};

TEST_F(Editing, AddWritesQqRoundOneAndRemark) {
    s.addPlayer("10001", true, "冠军");
    EXPECT_EQ(s.rows(), (Rows{{"10001", "√", "", "", "", "", "冠军"}}));
    const Bytes file = test::readFile(matchFile());
    ASSERT_EQ(file.size(), 620u + 63u);
    const Bytes record(file.begin() + 620, file.end());
    Bytes expected(63, 0);
    expected[0] = 3;                         // record id from the template's next id
    expected[4] = 0x11, expected[5] = 0x27;  // 10001
    expected[8] = 1;                         // round 1 won
    const std::string remark = gbk("冠军").bytes();
    std::copy(remark.begin(), remark.end(), expected.begin() + 13);
    EXPECT_EQ(record, expected);
    EXPECT_TRUE(s.takeMessages().empty());
}

TEST_F(Editing, EmptyQqIsRefused) {
    s.set(ui::names::kQqBox, "");
    s.click(ui::names::kAddButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"QQ号码不能为空！   "});
    EXPECT_EQ(test::readFile(matchFile()).size(), 620u);
}

// A duplicate selects the existing player (the nested row selection loads it into the
// edit group) and adds nothing; 0010001 reads as 10001.
TEST_F(Editing, DuplicateQqSelectsTheExistingPlayer) {
    s.addPlayer("20002", false, "甲");
    s.addPlayer("10001", true, "冠军");  // the QQ box keeps 10001; no row is selected
    s.set(ui::names::kRemarkBox, "别的");
    s.click(ui::names::kAddButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"此QQ号码已存在！   "});
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(text(ui::names::kRemarkBox), "冠军");
    EXPECT_EQ(focus(), ui::names::kPlayerList.utf8);
    s.set(ui::names::kQqBox, "0010001");
    s.click(ui::names::kAddButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"此QQ号码已存在！   "});
    EXPECT_EQ(s.rows().size(), 2u);
    EXPECT_EQ(test::readFile(matchFile()).size(), 620u + 2 * 63u);
}

// Every typed character runs the search: the row is selected as soon as the text equals
// a whole QQ number, the remark box is refilled and the focus moves to the list, so that
// further keys go to the list and are lost to the QQ box. While a longer number of the
// match starts with the text typed so far, the focus stays in the QQ box and the
// selection follows the text.
TEST(Typing, TheFocusStaysWhileALongerNumberStartsWithTheText) {
    struct Case {
        std::vector<std::string> players;  // QQ numbers; each one's remark is "r" + number
        std::string typed;
        std::string qqBox;    // the QQ box afterwards
        int row;              // the selected row afterwards
        std::string focus;    // the control that has the focus afterwards
        bool pasted = false;  // the text pasted in one edit rather than typed
    };
    const std::string list(ui::names::kPlayerList.utf8);
    const std::string qq(ui::names::kQqBox.utf8);
    const std::vector<Case> cases = {
        {{"88888", "888888"}, "888888", "888888", 1, list},
        {{"888888", "88888"}, "888888", "888888", 0, list},
        {{"88888", "888888"}, "88888", "88888", 0, qq},
        {{"88888"}, "888888", "88888", 0, list},  // the Parts' behaviour: the sixth digit is lost
        {{"1234", "123", "12"}, "1234", "1234", 0, list},
        {{"1234", "123", "12"}, "123", "123", 1, qq},
        {{"1234", "123"}, "12", "12", -1, qq},
        {{"1234", "123"}, "0123", "123", 1, list},        // read as 123; no number starts with 0123
        {{"1234", "123"}, "１２３", "123", 1, qq, true},  // full-width digits read as digits
        {{"1234", "123"}, "1234", "1234", 0, list, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Session s;
        s.menuItem(0, 0);
        for (const std::string& player : c.players) s.addPlayer(player, true, "r" + player);
        s.set(ui::names::kQqBox, "");
        s.set(ui::names::kRemarkBox, "");
        s.run([&](ui::Ui& ui) { ui.setFocus(s.mainControl(ui::names::kQqBox)); });
        if (c.pasted) s.set(ui::names::kQqBox, c.typed);
        // Each key goes to the control that has the focus, as keys do.
        const std::string text = c.pasted ? std::string() : gbk(c.typed).bytes();
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
            const Text character(text.substr(i, length));
            s.run([&](ui::Ui& ui) {
                ui::ControlModel* focused = s.main().focus();
                if (focused != nullptr && focused->kind() == ui::ControlKind::EditBox)
                    ui.typeCharacter(*focused, character);
            });
            i += length;
        }
        EXPECT_EQ(utf8(s.mainControl(ui::names::kQqBox).text()), c.qqBox);
        const int row = s.mainControl(ui::names::kPlayerList).currentRow();
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(utf8(s.mainControl(ui::names::kRemarkBox).text()),
                  row < 0 ? std::string() : "r" + c.players[static_cast<std::size_t>(row)]);
        ui::ControlModel* focused = s.main().focus();
        EXPECT_EQ(focused ? utf8(focused->name()) : std::string(), c.focus);
    }
}

TEST_F(Editing, DeleteRemovesTheSelectedRecordAndMovesTheRestUp) {
    for (const char* qq : {"1", "2", "3", "4"}) s.addPlayer(qq, true, qq);
    s.row(2);
    s.click(ui::names::kDeleteButton);
    EXPECT_EQ(
        s.rows(),
        (Rows{{"1", "√", "", "", "", "", "1"}, {"2", "√", "", "", "", "", "2"}, {"4", "√", "", "", "", "", "4"}}));
    EXPECT_EQ(test::readFile(matchFile()).size(), 620u + 3 * 63u);
    EXPECT_EQ(currentRow(), -1);
}

// "修改" writes the QQ text, the chosen round's mark and the remark; the other four
// marks keep their values.
TEST_F(Editing, ModifyTouchesOnlyTheChosenRound) {
    s.addPlayer("10001", true, "冠军");
    ASSERT_TRUE(s.selectOpenMatch());
    s.store.goTo(1);
    ASSERT_TRUE(s.store.modifyRecord(
        {std::nullopt, std::nullopt, std::nullopt, store::Value(true), std::nullopt, store::Value(true)}));
    s.players.refreshPlayerList();
    s.row(0);
    s.pick(ui::names::kRoundSelector, 1);
    EXPECT_TRUE(s.mainControl(ui::names::kLoseMark).checked());
    s.click(ui::names::kWinMark);  // allowed: round 1 was won
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_TRUE(s.mainControl(ui::names::kWinMark).checked());
    s.set(ui::names::kQqBox, "10009");  // nobody has it: the selection stays on row 0
    s.set(ui::names::kRemarkBox, "亚军");
    s.click(ui::names::kModifyButton);
    EXPECT_EQ(s.rows(), (Rows{{"10009", "√", "√", "√", "", "√", "亚军"}}));
    EXPECT_EQ(currentRow(), -1);
}

TEST_F(Editing, ModifyAndDeleteWithoutASelectedRowChangeNothing) {
    s.addPlayer("10001", true, "冠军");
    const Bytes before = test::readFile(matchFile());
    ASSERT_EQ(currentRow(), -1);
    s.set(ui::names::kQqBox, "555");
    s.click(ui::names::kModifyButton);
    s.click(ui::names::kDeleteButton);
    EXPECT_EQ(test::readFile(matchFile()), before);
    EXPECT_EQ(s.takeMessages(),
              (std::vector<std::string>{"请先在列表中选择要修改的选手！   ", "请先在列表中选择要删除的选手！   "}));
}

// "增加" and "修改" take a whole number of 1 to 4294967295 only; a refused text writes
// nothing and leaves the cursor where it was.
TEST_F(Editing, QqTextsThatAreNoQqNumberAreRefused) {
    const std::string notWhole = "QQ号码只能由数字组成！   ";
    const std::string outOfRange = "QQ号码超出范围，只能在1到4294967295之间！   ";
    const struct {
        const char* qq;
        std::string message;
    } cases[] = {
        {"QQ: 3141592", notWhole}, {"abc", notWhole},  {"12-3", notWhole},         {"1.5", notWhole},
        {"0", outOfRange},         {"-5", outOfRange}, {"4294967296", outOfRange}, {"99999999999999999999", outOfRange},
    };
    s.addPlayer("10001", true, "冠军");
    s.row(0);
    const Bytes before = test::readFile(matchFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qq);
        for (const ui::LayoutName& button : {ui::names::kAddButton, ui::names::kModifyButton}) {
            s.set(ui::names::kQqBox, c.qq);
            ASSERT_TRUE(s.selectOpenMatch());
            const int cursor = s.store.recordNumber();
            s.run([&](ui::Ui& ui) { ui.click(s.mainControl(button)); });
            EXPECT_EQ(s.takeMessages(), std::vector<std::string>{c.message}) << button.utf8;
            ASSERT_TRUE(s.selectOpenMatch());
            EXPECT_EQ(s.store.recordNumber(), cursor) << button.utf8;
        }
    }
    s.set(ui::names::kQqBox, "");
    s.click(ui::names::kModifyButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"QQ号码不能为空！   "});
    EXPECT_EQ(test::readFile(matchFile()), before);
}

// Numbers past 2147483647 are stored as their low 32 bits, the bytes older versions
// wrote, and shown and searched unsigned.
TEST_F(Editing, QqNumbersUpTo4294967295AreStoredInTheSignedField) {
    s.addPlayer("1", true, "");
    s.addPlayer("4294967295", true, "");
    s.addPlayer("3000000000", false, "");
    EXPECT_EQ(s.rows(), (Rows{{"1", "√", "", "", "", "", ""},
                              {"4294967295", "√", "", "", "", "", ""},
                              {"3000000000", "", "", "", "", "", ""}}));
    const Bytes file = test::readFile(matchFile());
    ASSERT_EQ(file.size(), 620u + 3 * 63u);
    EXPECT_EQ(test::i32At(file, 620 + 63 + 4), -1);
    EXPECT_EQ(test::i32At(file, 620 + 2 * 63 + 4), -1294967296);
    s.set(ui::names::kQqBox, "");
    s.type(ui::names::kQqBox, "3000000000");
    EXPECT_EQ(currentRow(), 2);
    s.set(ui::names::kQqBox, "4294967295");
    s.click(ui::names::kAddButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"此QQ号码已存在！   "});
    EXPECT_EQ(currentRow(), 1);
}

// "修改" refuses a number another player has (here one another copy has just added),
// but a player who already shares his number with another record (a file of an older
// version) keeps it.
TEST_F(Editing, ModifyRefusesAnotherPlayersNumber) {
    s.addPlayer("111", true, "甲");
    s.addPlayer("333", true, "丙");
    s.row(1);
    s.set(ui::names::kQqBox, "222");  // nobody has it yet: the selection stays
    store::RecordStore other;
    ASSERT_TRUE(other.openDatabase(gbk(matchFile()), Text("other")));
    ASSERT_TRUE(other.addRecord({store::Value(std::int32_t{222}), store::Value(true)}));
    const Bytes before = test::readFile(matchFile());
    s.click(ui::names::kModifyButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"此QQ号码已存在！   "});
    EXPECT_EQ(test::readFile(matchFile()), before);

    ASSERT_TRUE(other.goTo(2));
    ASSERT_TRUE(other.modifyRecord({store::Value(std::int32_t{222})}));
    s.players.refreshPlayerList();
    s.row(2);  // loads record 2, the first with 222
    ASSERT_EQ(currentRow(), 1);
    s.set(ui::names::kRemarkBox, "改");
    s.click(ui::names::kModifyButton);
    EXPECT_TRUE(s.takeMessages().empty());
    EXPECT_EQ(s.rows(), (Rows{{"111", "√", "", "", "", "", "甲"},
                              {"222", "√", "", "", "", "", "改"},
                              {"222", "√", "", "", "", "", ""}}));
}

// The number typed was free when the player was loaded, but another copy gave it to an
// earlier player since: "修改" refuses it and writes nothing.
TEST_F(Editing, ModifyRefusesANumberAnEarlierRecordTookMeanwhile) {
    s.addPlayer("111", true, "甲");
    s.addPlayer("333", true, "丙");
    s.row(1);
    s.set(ui::names::kQqBox, "222");
    store::RecordStore other;
    ASSERT_TRUE(other.openDatabase(gbk(matchFile()), Text("other")));
    ASSERT_TRUE(other.goTo(1));
    ASSERT_TRUE(other.modifyRecord({store::Value(std::int32_t{222})}));
    const Bytes before = test::readFile(matchFile());
    s.click(ui::names::kModifyButton);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{"此QQ号码已存在！   "});
    EXPECT_EQ(test::readFile(matchFile()), before);
}

// Two records with one QQ number (files of older versions): selecting the later row
// moves the selection to the earlier one and loads the earlier record.
TEST_F(Editing, SelectingALaterDuplicateLoadsTheEarlierRecord) {
    s.addPlayer("111", true, "早");
    s.addPlayer("222", true, "晚");
    ASSERT_TRUE(s.selectOpenMatch());
    s.store.goTo(2);
    ASSERT_TRUE(s.store.modifyRecord({store::Value(std::int32_t{111})}));
    s.players.refreshPlayerList();
    s.row(1);
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(text(ui::names::kRemarkBox), "早");
    ASSERT_TRUE(s.selectOpenMatch());
    EXPECT_EQ(s.store.recordNumber(), 1);
}

}  // namespace
}  // namespace tv::reg
