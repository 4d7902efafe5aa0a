// A match's progress, a player's history and the club's table, over a folder with a
// match whose file is missing and one whose file is damaged.
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "rounds/club.h"
#include "store/file_system.h"

namespace tv::rounds {
namespace {

using test::player;

TEST(ProgressTest, CountsWinnersAndWhoIsStillIn) {
    const std::vector<transfer::Player> players = {player(10001, "11100", "甲"), player(10002, "11000", ""),
                                                   player(10003, "10000", ""), player(10004, "00000", ""),
                                                   player(10005, "11100", "")};
    const Progress p = progressOf(players);
    EXPECT_EQ(p.players, 5U);
    EXPECT_EQ(p.winners, (std::array<std::size_t, 5>{4, 3, 2, 0, 0}));
    EXPECT_EQ(p.lastRound, 3);
    EXPECT_EQ(p.stillIn, (std::vector<std::uint32_t>{10001, 10005}));
    EXPECT_EQ(utf8FromGbkLossy(progressText(test::gbkText("冬季赛"), p)),
              "比赛进度：冬季赛\r\n选手：5 人\r\n第一轮胜者：4 人\r\n第二轮胜者：3 人\r\n第三轮胜者：2 人\r\n"
              "第四轮胜者：0 人\r\n第五轮胜者：0 人\r\n仍在比赛（2 人）：10001（甲）、10005\r\n");
    // Before any round is decided everyone is still in.
    const Progress fresh = progressOf({player(10001, "00000", ""), player(10002, "00000", "")});
    EXPECT_EQ(fresh.lastRound, 0);
    EXPECT_EQ(fresh.stillIn.size(), 2U);
}

class ClubTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.catalogue({"2007年8月", "春季赛", "夏季赛", "秋季赛", "冬季赛"});
        // 10001 wins the title of 2007年8月 (round 3 the last won) and of 冬季赛.
        folder_.match("2007年8月",
                      {player(10001, "11100", "甲"), player(10002, "11000", ""), player(10003, "10000", "")});
        folder_.match("春季赛",
                      {player(10002, "11000", "乙"), player(10003, "10000", ""), player(10002, "11111", "同号")});
        // 夏季赛 has no file; 秋季赛's file is damaged.
        test::writeBytes(folder_.file("秋季赛.edb"), Bytes(200, 0x41));
        folder_.match("冬季赛", {player(10001, "10000", "")});
    }
    Club club() {
        std::string why;
        const std::optional<Club> c = readClub(store::realFileSystem(), folder_.dir(), &why);
        EXPECT_TRUE(c.has_value()) << why;
        return *c;
    }
    test::Folder folder_;
};

TEST_F(ClubTest, NamesTheMatchesItCouldNotRead) {
    const Club c = club();
    ASSERT_EQ(c.matches.size(), 5U);
    EXPECT_EQ(c.matches[2].state, ClubMatch::State::NoFile);
    EXPECT_EQ(c.matches[3].state, ClubMatch::State::Unreadable);
    EXPECT_FALSE(c.matches[3].problem.empty());
    EXPECT_EQ(utf8FromGbkLossy(unreadMatchesText(c)), "夏季赛（文件缺失）、秋季赛（无法读取）");
}

TEST_F(ClubTest, HistoryListsEveryMatchOfTheNumber) {
    const Club c = club();
    const History h = playerHistory(c, 10001);
    EXPECT_EQ(h.totals, (Totals{10001, 2, 4, 2}));
    EXPECT_EQ(utf8FromGbkLossy(historyText(h, c)),
              "选手历史：10001\r\n"
              "2007年8月：胜第一轮、第二轮、第三轮，冠军（甲）\r\n"
              "冬季赛：胜第一轮，冠军\r\n"
              "合计：参赛 2 场，胜 4 轮，冠军 2 次\r\n"
              "未计入的比赛：夏季赛（文件缺失）、秋季赛（无法读取）\r\n");
    // A number twice in one match counts with its first record.
    EXPECT_EQ(playerHistory(c, 10002).totals, (Totals{10002, 2, 4, 0}));
    EXPECT_EQ(playerHistory(c, 99999).totals, (Totals{99999, 0, 0, 0}));
}

TEST_F(ClubTest, LeaderboardRanksByTitlesThenRoundsThenMatches) {
    folder_.match("冬季赛", {player(10001, "10000", ""), player(10004, "10000", ""), player(10005, "10000", "")});
    const Club c = club();
    const std::vector<Totals> table = leaderboard(c);
    // 10004 and 10005 each won round 1 of 冬季赛, its last round won: a title apiece,
    // so they rank above 10002, who won more rounds, and share a rank.
    EXPECT_EQ(table, (std::vector<Totals>{
                         {10001, 2, 4, 2}, {10004, 1, 1, 1}, {10005, 1, 1, 1}, {10002, 2, 4, 0}, {10003, 2, 2, 0}}));
    EXPECT_EQ(ranks(table), (std::vector<int>{1, 2, 2, 4, 5}));
    EXPECT_EQ(utf8FromGbkLossy(leaderboardText(table, c, 2)),
              "排行榜（3 场比赛，5 名选手）：\r\n"
              "第1名：10001，参赛 2 场，胜 4 轮，冠军 2 次\r\n"
              "第2名：10004，参赛 1 场，胜 1 轮，冠军 1 次\r\n"
              "未计入的比赛：夏季赛（文件缺失）、秋季赛（无法读取）\r\n");
}

}  // namespace
}  // namespace tv::rounds
