// The round selector, "增加" in round 1 only, and the refusal after a lost round.
#include <gtest/gtest.h>

#include <array>

#include "program_session.h"
#include "ui/layout_names.h"

namespace tv::reg {
namespace {

using test::gbk;
using test::Session;

const std::array<const char*, 5> kRefusals{"", "第一轮失败，没资格再参赛！   ", "第二轮失败，没资格再参赛！   ",
                                           "第三轮失败，没资格再参赛！   ", "第四轮失败，没资格再参赛！   "};

struct Rounds : ::testing::Test {
    Rounds() { s.menuItem(0, 0); }
    // Adds a player with the given marks for rounds 1 to 5.
    void addPlayer(std::int32_t qq, std::array<bool, 5> marks) {
        store::Values values{store::Value(qq)};
        for (bool mark : marks) values.emplace_back(store::Value(mark));
        ASSERT_TRUE(s.selectOpenMatch());
        ASSERT_TRUE(s.store.addRecord(values));
    }
    bool checked(const ui::LayoutName& radio) { return s.mainControl(radio).checked(); }
    Session s;
};

// For each round k of 2 to 5: a player who won round k - 1 may be marked the winner of
// round k; one who lost it is refused with that round's message and "输" checked.
TEST_F(Rounds, WinAfterALostRoundIsRefused) {
    addPlayer(1, {true, true, true, true, true});
    addPlayer(2, {false, false, false, false, false});
    s.players.refreshPlayerList();
    for (int round = 2; round <= 5; ++round) {
        SCOPED_TRACE(round);
        s.row(0);
        s.pick(ui::names::kRoundSelector, round - 1);
        EXPECT_TRUE(checked(ui::names::kWinMark));
        EXPECT_FALSE(checked(ui::names::kLoseMark));
        s.click(ui::names::kWinMark);
        EXPECT_TRUE(s.takeMessages().empty());
        EXPECT_TRUE(checked(ui::names::kWinMark));

        s.row(1);
        EXPECT_TRUE(checked(ui::names::kLoseMark));
        s.click(ui::names::kWinMark);
        EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kRefusals[static_cast<std::size_t>(round - 1)]});
        EXPECT_FALSE(checked(ui::names::kWinMark));
        EXPECT_TRUE(checked(ui::names::kLoseMark));
    }
}

// The marks show the current record's mark for the picked round; "增加" is enabled in
// round 1 only; round 1 never refuses.
TEST_F(Rounds, PickShowsTheMarkAndEnablesAddInRoundOneOnly) {
    addPlayer(1, {true, false, true, false, true});
    s.players.refreshPlayerList();
    s.row(0);
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        s.pick(ui::names::kRoundSelector, round - 1);
        const bool won = round % 2 == 1;
        EXPECT_EQ(checked(ui::names::kWinMark), won);
        EXPECT_EQ(checked(ui::names::kLoseMark), !won);
        EXPECT_EQ(s.mainControl(ui::names::kAddButton).disabled(), round != 1);
    }
    s.pick(ui::names::kRoundSelector, 0);
    s.click(ui::names::kLoseMark);
    s.click(ui::names::kWinMark);
    EXPECT_TRUE(s.takeMessages().empty());
}

// Right after a rebuild the cursor is at the end position: every mark reads false, so
// a win in rounds 2 to 5 is refused even though the only player won everything.
TEST_F(Rounds, AfterARebuildTheMarksReadTheEndPosition) {
    addPlayer(1, {true, true, true, true, true});
    s.players.refreshPlayerList();
    s.pick(ui::names::kRoundSelector, 2);
    EXPECT_TRUE(checked(ui::names::kLoseMark));
    s.click(ui::names::kWinMark);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kRefusals[2]});
}

// A QQ number nobody has leaves the cursor on record 1: the marks and the rule use
// record 1, not the selected row.
TEST_F(Rounds, AfterAFailedSearchTheRuleUsesRecordOne) {
    addPlayer(1, {false, false, false, false, false});
    addPlayer(2, {true, true, true, true, true});
    s.players.refreshPlayerList();
    s.row(1);
    s.set(ui::names::kQqBox, "999");
    EXPECT_EQ(s.mainControl(ui::names::kPlayerList).currentRow(), 1);
    s.pick(ui::names::kRoundSelector, 1);
    EXPECT_TRUE(checked(ui::names::kLoseMark));
    s.click(ui::names::kWinMark);
    EXPECT_EQ(s.takeMessages(), std::vector<std::string>{kRefusals[1]});
}

}  // namespace
}  // namespace tv::reg
