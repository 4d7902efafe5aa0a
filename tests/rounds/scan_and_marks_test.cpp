// QQ numbers found in pasted text, the plan of a marking, and the mark writes beside
// another copy's changes.
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "rounds/marks.h"
#include "rounds/qq_scan.h"
#include "store/record_store.h"
#include "transfer/player_table.h"

namespace tv::rounds {
namespace {

using test::player;

// Keeps the order and the repeats, so a comparison also covers how often a number was reported.
std::vector<std::uint32_t> numbers(const std::vector<FoundQq>& found) {
    std::vector<std::uint32_t> qqs;
    for (const FoundQq& f : found) qqs.push_back(f.qq);
    return qqs;
}

TEST(QqScan, FindsRunsOfFiveToTenDigits) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> qqs;
    };
    // A run is judged as a whole. Eleven digits are not cut down to ten and leading zeros are not
    // stripped, so such runs give nothing. Ten digits count only up to 4294967295, the largest
    // value a std::uint32_t holds. Letters end a run just as spaces and punctuation do.
    const std::vector<Case> cases = {
        {"3号桌 12345678 胜", {12345678}},
        {"12345,67890；11111、22222\t33333", {12345, 67890, 11111, 22222, 33333}},
        {"１２３４５６７８ 胜", {12345678}},       // full-width digits
        {"１2３4５", {12345}},                     // the two forms in one run
        {"第1234桌 得分 9999", {}},                // too short
        {"电话13812345678 订单 12345678901", {}},  // longer runs hold no QQ number
        {"00123456 0000012345", {}},               // no QQ number starts with 0
        {"4294967295 4294967296 9999999999", {4294967295U}},
        {"QQ:10001胜，QQ：２００２２负", {10001, 20022}},
        {"10001 10001 10002", {10001, 10001, 10002}},  // repeats are reported, judged later
        {"12345abc67890", {12345, 67890}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numbers(scanQqNumbers(c.text)), c.qqs);
    }
}

TEST(QqScan, GivesTheLineOfEachNumber) {
    const std::vector<FoundQq> found = scanQqNumbers("第1桌 10001 胜\r\n\r\n第2桌 20002\n30003 40004");
    ASSERT_EQ(found.size(), 4U);
    EXPECT_EQ(found[0].line, 1);
    EXPECT_EQ(found[1].line, 3);
    EXPECT_EQ(found[2].line, 4);
    EXPECT_EQ(found[3].line, 4);
}

std::vector<std::uint32_t> qqsOf(const std::vector<MarkCandidate>& candidates) {
    std::vector<std::uint32_t> qqs;
    for (const MarkCandidate& c : candidates) qqs.push_back(c.qq);
    return qqs;
}

TEST(MarkPlanTest, SortsEveryNumberIntoOneGroup) {
    // 10002 is in the match twice, and its second record has already won round 2. This shows which
    // of the two records the plan goes by.
    const std::vector<transfer::Player> players = {
        player(10001, "11000", "甲"), player(10002, "10000", ""),     player(10003, "00000", ""),
        player(10004, "10000", ""),   player(10002, "11000", "同号"),
    };
    // Runs parallel to the players: ids[i] belongs to players[i].
    const std::vector<std::int32_t> ids = {1, 2, 3, 4, 5};
    const std::vector<FoundQq> found =
        scanQqNumbers("1桌 10001 胜\n2桌 10002 胜\n3桌 10003 胜 99999 胜\n10002 又胜\n10004");

    const MarkPlan second = planMarks(found, players, ids, 2);
    // 10002 goes by its first record, "10000": round 1 won, round 2 open, so it is to be marked.
    // Taken from the fifth record it would count as already marked.
    EXPECT_EQ(qqsOf(second.toMark), (std::vector<std::uint32_t>{10002, 10004}));
    EXPECT_EQ(qqsOf(second.alreadyMarked), (std::vector<std::uint32_t>{10001}));
    EXPECT_EQ(qqsOf(second.notEligible), (std::vector<std::uint32_t>{10003}));
    EXPECT_EQ(qqsOf(second.notInMatch), (std::vector<std::uint32_t>{99999}));
    // The second 10002 in the text is only counted here and does not enter a group again.
    EXPECT_EQ(second.repeated, 1);
    // The first record of a number twice in the match, as the search finds it.
    EXPECT_EQ(second.toMark[0].record, 2);
    EXPECT_EQ(second.toMark[0].id, 2);
    EXPECT_EQ(second.toMark[0].line, 2);

    // Anyone may win round 1.
    const MarkPlan first = planMarks(found, players, ids, 1);
    EXPECT_EQ(qqsOf(first.toMark), (std::vector<std::uint32_t>{10003}));
    EXPECT_EQ(qqsOf(first.alreadyMarked), (std::vector<std::uint32_t>{10001, 10002, 10004}));
    EXPECT_TRUE(first.notEligible.empty());
}

// Two stores have one file open. Tests plan through `mine_`, may change the file through `other_`,
// and then write the now outdated plan through `mine_`.
class MarkWrites : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.catalogue({"2007年8月"});
        folder_.match("赛", {player(10001, "10000", "甲"), player(10002, "10000", ""), player(10003, "00000", ""),
                             player(10004, "10000", "")});
        path_ = folder_.file("赛.edb");
        ASSERT_TRUE(mine_.openDatabaseAt(path_, Text()));
        ASSERT_TRUE(other_.openDatabaseAt(path_, Text()));
    }

    // Players and ids come from one read, so they match each other. The plan is a snapshot: later
    // changes by the other store do not reach it.
    MarkPlan plan(const std::string& text, int round) {
        std::vector<std::int32_t> ids;
        const auto players = transfer::readPlayers(mine_, nullptr, &ids);
        EXPECT_TRUE(players.has_value());
        return planMarks(scanQqNumbers(text), *players, ids, round);
    }
    std::vector<transfer::Player> players() { return *transfer::readPlayers(mine_); }

    test::Folder folder_;
    std::string path_;
    store::RecordStore mine_;
    store::RecordStore other_;  // another copy of the program on the same file
};

TEST_F(MarkWrites, WritesOnlyTheRoundsMarkAndReportsEachChange) {
    const MarkPlan p = plan("10001 10002 10004", 2);
    const MarkResult result = writeMarks(mine_, p.toMark, 2, true);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.notWritten.empty());
    std::vector<MarkChange> expected;
    // Each change carries the record's id, the number, the round, and the mark before and after,
    // which is enough to take the write back.
    for (const MarkCandidate& c : p.toMark) expected.push_back({c.id, c.qq, 2, false, true});
    EXPECT_EQ(result.changes, expected);
    EXPECT_EQ(qqsOf(p.toMark), (std::vector<std::uint32_t>{10001, 10002, 10004}));
    // 10003 was not in the text and stays as it was. The remark 甲 survives, since only the mark of
    // round 2 is written.
    EXPECT_EQ(players(), (std::vector<transfer::Player>{player(10001, "11000", "甲"), player(10002, "11000", ""),
                                                        player(10003, "00000", ""), player(10004, "11000", "")}));
    // Writing false takes them back (an undo's step).
    EXPECT_EQ(writeMarks(mine_, p.toMark, 2, false).changes.size(), 3U);
    EXPECT_EQ(players()[0], player(10001, "10000", "甲"));
}

TEST_F(MarkWrites, RecheckEachRecordAsAnotherCopyLeftIt) {
    const MarkPlan p = plan("10001 10002 10003 10004", 2);
    ASSERT_EQ(p.toMark.size(), 3U);  // 10003 lost round 1
    // Meanwhile the other copy: 10001 loses round 1, 10002 becomes 20002 (both by 修改).
    ASSERT_TRUE(other_.goTo(1) && other_.modifyRecord({std::nullopt, store::Value(false)}));
    ASSERT_TRUE(other_.goTo(2) && other_.modifyRecord({store::Value(std::int32_t{20002})}));
    const MarkResult result = writeMarks(mine_, p.toMark, 2, true);
    EXPECT_FALSE(result.failed);
    // 10001 no longer has the round 1 win it needs, and the record planned as 10002 now carries
    // another number. Both are handed back as not written, which is no failure, and 10004 is still
    // marked.
    EXPECT_EQ(qqsOf(result.notWritten), (std::vector<std::uint32_t>{10001, 10002}));
    ASSERT_EQ(result.changes.size(), 1U);
    EXPECT_EQ(result.changes[0].qq, 10004U);
    const auto now = players();
    EXPECT_FALSE(now[0].rounds[1]);
    EXPECT_FALSE(now[1].rounds[1]);
    EXPECT_TRUE(now[3].rounds[1]);
}

TEST_F(MarkWrites, FindsRecordsAnotherCopyMovedByTheirIds) {
    // The plan holds records 2 and 4 together with their ids.
    const MarkPlan p = plan("10002 10004", 2);
    // The other copy deletes the first player: every record behind it moves up.
    ASSERT_TRUE(other_.goTo(1) && other_.deleteRecord() && other_.purgeDeleted());
    // After the first purge 10003 has moved from 3 to 2, so this takes it out and leaves 10002 at
    // 1 and 10004 at 2. Going by the planned positions, record 2 would be the wrong player and
    // record 4 would not exist.
    ASSERT_TRUE(other_.goTo(2) && other_.deleteRecord() && other_.purgeDeleted());  // and 10003
    const MarkResult result = writeMarks(mine_, p.toMark, 2, true);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.notWritten.empty());
    EXPECT_EQ(players(), (std::vector<transfer::Player>{player(10002, "11000", ""), player(10004, "11000", "")}));

    // A record the other copy removed is not written, and nothing else is.
    const MarkPlan gone = plan("10002", 3);
    // With 10002 gone, 10004 moves up to record 1. It must not receive the mark meant for the
    // removed player.
    ASSERT_TRUE(other_.goTo(1) && other_.deleteRecord() && other_.purgeDeleted());
    const MarkResult none = writeMarks(mine_, gone.toMark, 3, true);
    EXPECT_EQ(qqsOf(none.notWritten), (std::vector<std::uint32_t>{10002}));
    EXPECT_TRUE(none.changes.empty());
    EXPECT_EQ(players(), (std::vector<transfer::Player>{player(10004, "11000", "")}));
}

}  // namespace
}  // namespace tv::rounds
