// The table draw: its generator, the seating, byes, and fixed outputs for fixed draw
// numbers that every build must reproduce byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "folder_fixture.h"
#include "rounds/draw.h"

namespace tv::rounds {
namespace {

// Checks the draw from player list to printed text: roundPlayers picks who may play, drawTables
// shuffles and seats them, and drawText writes the result that the fixed texts are compared with.
// This helper supplies players with consecutive QQ numbers and empty remarks, so a lost or doubled
// player shows as a gap or a repeat.
std::vector<Seat> seats(std::uint32_t from, std::size_t n) {
    std::vector<Seat> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({from + static_cast<std::uint32_t>(i), Text()});
    return out;
}

TEST(SplitMix64Test, GivesTheGeneratorsPublishedSequence) {
    SplitMix64 zero(0);
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(zero.next(), 0x06C45D188009454FULL);
    // below() stays below its bound and reaches every value of a small one.
    SplitMix64 g(4711);
    // With 300 draws over 3 values each count should be near 100, and the floor of 60 leaves wide
    // room. The generator starts from a fixed number, so the counts are the same on each run.
    std::array<int, 3> hits{};
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t r = g.below(3);
        // An assert and not an expect: it leaves the test before r could index past the end of
        // hits.
        ASSERT_LT(r, 3U);
        ++hits[r];
    }
    for (const int h : hits) EXPECT_GT(h, 60);
}

TEST(DrawTest, SeatsEveryPlayerOnceWithTheRestOnABye) {
    struct Case {
        std::size_t players;
        int size;
        std::size_t tables;
        std::size_t byes;
    };
    // 29 players at tables of 3 fill 9 tables with 27 seats and leave 2 on a bye. Two players are
    // too few for one table, so both get a bye.
    for (const Case c : {Case{29, 3, 9, 2}, Case{27, 3, 9, 0}, Case{28, 3, 9, 1}, Case{29, 4, 7, 1}, Case{2, 3, 0, 2},
                         Case{0, 3, 0, 0}, Case{3000, 3, 1000, 0}}) {
        SCOPED_TRACE(std::to_string(c.players) + " at tables of " + std::to_string(c.size));
        const Draw d = drawTables(seats(10001, c.players), 2, 4711, c.size);
        EXPECT_EQ(d.tables.size(), c.tables);
        EXPECT_EQ(d.byes.size(), c.byes);
        // Tables and byes are pooled and sorted, so the comparison fails on a missing, doubled or
        // invented player wherever he was seated.
        std::vector<std::uint32_t> all;
        for (const auto& table : d.tables) {
            EXPECT_EQ(table.size(), static_cast<std::size_t>(c.size));
            for (const Seat& s : table) all.push_back(s.qq);
        }
        for (const Seat& s : d.byes) all.push_back(s.qq);
        std::sort(all.begin(), all.end());
        std::vector<std::uint32_t> expected;
        for (const Seat& s : seats(10001, c.players)) expected.push_back(s.qq);
        EXPECT_EQ(all, expected);
    }
}

TEST(DrawTest, DependsOnlyOnThePlayersAndTheNumber) {
    std::vector<Seat> players = seats(20001, 12);
    std::vector<Seat> reversed(players.rbegin(), players.rend());
    // The reversed list holds the same players, so the order of the records must not reach the
    // text.
    EXPECT_EQ(drawText(drawTables(players, 1, 77, 3)), drawText(drawTables(reversed, 1, 77, 3)));
    EXPECT_NE(drawText(drawTables(players, 1, 77, 3)), drawText(drawTables(players, 1, 78, 3)));
}

TEST(DrawTest, RoundPlayersAreTheWinnersOfTheRoundBefore) {
    const std::vector<transfer::Player> players = {test::player(10001, "11000", "甲"), test::player(10002, "10000", ""),
                                                   test::player(10003, "00000", "")};
    EXPECT_EQ(roundPlayers(players, 1).size(), 3U);
    // Round 2 takes the players with a mark for round 1, and each keeps his remark. Nobody has a
    // mark for round 3, so round 4 is empty.
    EXPECT_EQ(roundPlayers(players, 2), (std::vector<Seat>{{10001, test::gbkText("甲")}, {10002, Text()}}));
    EXPECT_EQ(roundPlayers(players, 3), (std::vector<Seat>{{10001, test::gbkText("甲")}}));
    EXPECT_TRUE(roundPlayers(players, 4).empty());
}

// Fixed draws: any change to the generator, the shuffle or the seating shows here, and
// the Windows build runs the same table.
TEST(DrawTest, GoldenDraws) {
    std::vector<Seat> eleven = seats(10001, 11);
    eleven[0].remark = test::gbkText("甲");
    eleven[4].remark = test::gbkText("老王");
    struct Case {
        std::vector<Seat> players;
        int round;
        std::uint32_t number;
        int size;
        const char* text;
    };
    // The first and third cases share number 4711 and give one order of players: 10002, 10011,
    // 10001, 10008 and so on. Only the cut into tables differs, and the byes are the tail of that
    // order.
    const std::vector<Case> cases = {
        {eleven, 1, 4711, 3,
         "第一轮分桌（抽签号 4711，11 人，3 桌，轮空 2 人）：\r\n"
         "第1桌：10002、10011、10001（甲）\r\n"
         "第2桌：10008、10009、10003\r\n"
         "第3桌：10006、10010、10004\r\n"
         "轮空：10005（老王）、10007\r\n"},
        {eleven, 2, 1, 3,
         "第二轮分桌（抽签号 1，11 人，3 桌，轮空 2 人）：\r\n"
         "第1桌：10008、10007、10005（老王）\r\n"
         "第2桌：10002、10001（甲）、10003\r\n"
         "第3桌：10006、10009、10004\r\n"
         "轮空：10011、10010\r\n"},
        {eleven, 3, 4711, 4,
         "第三轮分桌（抽签号 4711，11 人，2 桌，轮空 3 人）：\r\n"
         "第1桌：10002、10011、10001（甲）、10008\r\n"
         "第2桌：10009、10003、10006、10010\r\n"
         "轮空：10004、10005（老王）、10007\r\n"},
        {seats(12345678, 6), 5, 99999, 3,
         "第五轮分桌（抽签号 99999，6 人，2 桌，轮空 0 人）：\r\n"
         "第1桌：12345679、12345682、12345678\r\n"
         "第2桌：12345681、12345683、12345680\r\n"},
        {seats(12345678, 2), 1, 4711, 3,
         "第一轮分桌（抽签号 4711，2 人，0 桌，轮空 2 人）：\r\n"
         "轮空：12345678、12345679\r\n"},
    };
    for (const Case& c : cases) {
        const std::string text = utf8FromGbkLossy(drawText(drawTables(c.players, c.round, c.number, c.size)));
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
}  // namespace tv::rounds
