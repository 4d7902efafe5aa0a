// tallvane-match's round commands on real folders: mark, draw, progress, history,
// leaderboard, the file check of a round rule broken in an old file, and two copies
// marking the same match at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/match_tool.h"
#include "child_process.h"
#include "folder_fixture.h"
#include "rounds/draw.h"
#include "store/record_store.h"
#include "transfer/player_table.h"

namespace tv::rounds {
namespace {

using test::player;
using test::runTool;
using test::ToolRun;

// Runs each command through runTool on a fixture folder and checks its status, its two output
// streams and the match file left on disk. SetUp lists two matches but writes a file for only one,
// so 空 serves as the match without a file. Tests that need other data replace the catalogue or the
// match before their first run. players() reads the marks back from the file, so what the tool
// claims is checked against what it stored. The last test starts two child processes and releases
// them together through a file named go.
class RoundCommands : public ::testing::Test {
protected:
    void SetUp() override {
        folder.catalogue({"2007年8月", "空"});
        // The five digits are the marks of rounds 1 to 5. Four players won round 1, and of these
        // 10001 and 10005 also won round 2; the numbers expected below follow from this.
        folder.match("2007年8月", {player(10001, "11000", "甲"), player(10002, "10000", ""), player(10003, "00000", ""),
                                   player(10004, "10000", "老王"), player(10005, "11000", "")});
    }
    ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
        // The folder goes in front of the command. args is a copy, so the caller's list, which
        // some tests loop over, stays as it was.
        args.insert(args.begin(), {"--dir", folder.dir()});
        return runTool(args, input);
    }
    std::vector<transfer::Player> players(const std::string& match = "2007年8月") {
        store::RecordStore store;
        // An expect, since gtest's ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(store.openDatabaseAt(folder.file(match + ".edb"), Text()));
        return *transfer::readPlayers(store);
    }
    test::Folder folder;
};

TEST_F(RoundCommands, BadUsageGivesStatusTwo) {
    // The cases cover missing arguments, rounds outside 1 to 5, values that are not numbers or are
    // out of range, an unknown format or option, and options the command does not take, such as
    // --seed with mark.
    const std::vector<std::vector<std::string>> cases = {{"mark", "2007年8月"},
                                                         {"mark", "2007年8月", "6"},
                                                         {"mark", "2007年8月", "0"},
                                                         {"draw", "2007年8月", "x"},
                                                         {"draw", "2007年8月", "1", "--size", "5"},
                                                         {"draw", "2007年8月", "1", "--seed", "-1"},
                                                         {"mark", "2007年8月", "1", "--seed", "3"},
                                                         {"history"},
                                                         {"history", "abc"},
                                                         {"leaderboard", "--top", "0"},
                                                         {"leaderboard", "--format", "xml"},
                                                         {"progress", "2007年8月", "--dry-run"},
                                                         {"draw", "2007年8月", "1", "--bogus"}};
    for (const auto& args : cases) {
        // The third argument is read only when there is one; for shorter cases the command name
        // alone marks the failure.
        SCOPED_TRACE(args.size() > 2 ? args[0] + " " + args[2] : args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, app::kMatchToolUsage) << r.err;
        EXPECT_NE(r.err.find("usage: tallvane-match"), std::string::npos);
        // The complaint belongs on the error stream alone, so a script reading the output never
        // takes usage text for a result.
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(RoundCommands, MarkTellsEachGroupAndADryRunWritesNothing) {
    const std::string chat = "1桌 10001 胜\n2桌 10002 胜\n3桌 10003 胜\n４桌 １０００５ 胜\n99999 胜\n10002 又胜\n";
    const Bytes before = test::fileBytes(folder.file("2007年8月.edb"));
    const ToolRun dry = run({"mark", "2007年8月", "2", "--dry-run"}, chat);
    EXPECT_EQ(dry.status, 0) << dry.err;
    // For round 2, 10002 has won round 1 only and can be marked, 10001 and 10005 have the mark
    // already, 10003 lacks round 1, and 99999 has no record.
    EXPECT_EQ(dry.out,
              "would mark (1): 10002 (line 2)\n"
              "already marked (2): 10001 (line 1), 10005 (line 4)\n"
              "not in the match (1): 99999 (line 5)\n"
              "not eligible, did not win round 1 (1): 10003 (line 3)\n"
              "named again: 1\n"
              "dry run: nothing written\n");
    EXPECT_EQ(test::fileBytes(folder.file("2007年8月.edb")), before);

    const ToolRun wet = run({"mark", "2007年8月", "2"}, chat);
    EXPECT_EQ(wet.status, 0) << wet.err;
    EXPECT_NE(wet.out.find("marked 1 as winners of round 2\n"), std::string::npos);
    // Index 1 is the second record, 10002. The whole player is compared, so a change to his remark
    // or to another round would show too.
    EXPECT_EQ(players()[1], player(10002, "11000", ""));
    // Again: nothing left to mark, nothing changes.
    const Bytes after = test::fileBytes(folder.file("2007年8月.edb"));
    // 10002 now counts as already marked. Having nothing to do is still a success, and the file
    // stays the same to the byte.
    EXPECT_EQ(run({"mark", "2007年8月", "2"}, chat).status, 0);
    EXPECT_EQ(test::fileBytes(folder.file("2007年8月.edb")), after);
}

TEST_F(RoundCommands, MarkRefusesWhatItCannotMark) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The input holds a plain number, so the refusal comes from the match, the file or the round
    // and not from an empty list. Round 4 has nobody to seat because no one won round 3.
    const std::vector<Case> cases = {
        {{"mark", "无此赛", "1"}, "no match named"},
        {{"mark", "空", "1"}, "has no file yet"},
        {{"mark", "2007年8月", "1", folder.file("none.txt")}, "cannot read"},
        {{"draw", "2007年8月", "4"}, "round 4 has no players to seat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ToolRun r = run(c.args, "10001");
        // These command lines are well formed, so the status is the one for findings and not the
        // one for bad usage.
        EXPECT_EQ(r.status, app::kMatchToolFindings);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // A refused mark must not create the match's file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(test::utf8Path(folder.file("空.edb"))));
}

TEST_F(RoundCommands, DrawPrintsTheSameTextForTheSameNumber) {
    const ToolRun first = run({"draw", "2007年8月", "1", "--seed", "4711"});
    EXPECT_EQ(first.status, 0) << first.err;
    // The expected draw is built directly from the stored players. No --size was given, so this
    // also fixes tables of three as the default.
    const Draw expected = drawTables(roundPlayers(players(), 1), 1, 4711, kTableOfThree);
    EXPECT_EQ(first.out, utf8FromGbkLossy(drawText(expected)));
    EXPECT_EQ(run({"draw", "2007年8月", "1", "--seed", "4711"}).out, first.out);
    EXPECT_TRUE(first.out.starts_with("第一轮分桌（抽签号 4711，5 人，1 桌，轮空 2 人）：\r\n"));
    // Round 2's players are round 1's winners; tables of 4 leave one bye.
    const ToolRun fours = run({"draw", "2007年8月", "2", "--seed", "9", "--size", "4"});
    // The four winners of round 1 are 10001, 10002, 10004 and 10005. They fill one table of 4, so
    // the heading counts 0 byes.
    EXPECT_TRUE(fours.out.starts_with("第二轮分桌（抽签号 9，4 人，1 桌，轮空 0 人）：\r\n")) << fours.out;
    // Without a number the draw picks one and names it.
    EXPECT_NE(run({"draw", "2007年8月", "1"}).out.find("抽签号 "), std::string::npos);
}

TEST_F(RoundCommands, DrawMarksTheByesOnRequest) {
    // Round 2's four players (round 1's winners) at tables of 3: one bye. A draw number
    // whose bye has not won round 2 yet (10001 and 10005 have).
    const std::vector<transfer::Player> before = players();
    std::uint32_t number = 1;
    Draw expected = drawTables(roundPlayers(before, 2), 2, number, kTableOfThree);
    // Four players at tables of 3 always leave exactly one bye, so at(0) exists. The loop ends at
    // the first number whose bye is 10002 or 10004; with another bye the command would have
    // nothing to mark and the count of 1 below would be wrong.
    while (expected.byes.at(0).qq == 10001 || expected.byes.at(0).qq == 10005) {
        expected = drawTables(roundPlayers(before, 2), 2, ++number, kTableOfThree);
    }
    const ToolRun r = run({"draw", "2007年8月", "2", "--seed", std::to_string(number), "--mark-byes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, utf8FromGbkLossy(drawText(expected)) + "marked 1 as winners of round 2\n");
    const std::vector<transfer::Player> after = players();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Round 2 is set exactly for those who had it before and for the bye, so a mark lost or
        // given to someone else fails as well.
        EXPECT_EQ(after[i].rounds[1], before[i].rounds[1] || after[i].qq == expected.byes[0].qq) << after[i].qq;
    }
}

TEST_F(RoundCommands, ProgressAndListShowWhoIsStillIn) {
    const ToolRun progress = run({"progress", "2007年8月"});
    EXPECT_EQ(progress.status, 0) << progress.err;
    // Round 2 is the last round won, so its two winners are still in. A remark follows the number
    // in brackets, and a player without one gets no brackets.
    EXPECT_EQ(progress.out,
              "比赛进度：2007年8月\r\n选手：5 人\r\n第一轮胜者：4 人\r\n第二轮胜者：2 人\r\n第三轮胜者：0 人\r\n"
              "第四轮胜者：0 人\r\n第五轮胜者：0 人\r\n仍在比赛（2 人）：10001（甲）、10005\r\n");
    // The match without a file is listed with zeros and not as an error.
    EXPECT_EQ(run({"list"}).out,
              "2007年8月: 5 players, winners of rounds 1 to 5: 4 2 0 0 0, still in: 2\n"
              "空: 0 players, winners of rounds 1 to 5: 0 0 0 0 0, still in: 0\n");
}

TEST_F(RoundCommands, HistoryAndLeaderboardNameTheMatchesLeftOut) {
    folder.catalogue({"2007年8月", "空", "坏", "冬季赛"});
    // 300 spaces make a file that exists but can't be read as a match, unlike 空, which has none;
    // the text must give each its own reason.
    test::writeBytes(folder.file("坏.edb"), Bytes(300, 0x20));
    folder.match("冬季赛", {player(10002, "11100", "")});

    const ToolRun history = run({"history", "10002"});
    // The history is still printed in full. The status and the error stream tell the caller that
    // it doesn't cover every match.
    EXPECT_EQ(history.status, app::kMatchToolFindings);
    EXPECT_EQ(history.out,
              "选手历史：10002\r\n2007年8月：胜第一轮\r\n冬季赛：胜第一轮、第二轮、第三轮，冠军\r\n"
              "合计：参赛 2 场，胜 4 轮，冠军 1 次\r\n未计入的比赛：空（文件缺失）、坏（无法读取）\r\n");
    EXPECT_NE(history.err.find("\"坏\" is left out"), std::string::npos) << history.err;

    // 10002 has 1 round from 2007年8月 and 3 from 冬季赛, which makes 4, and the title of 冬季赛. The cut
    // at two rows drops 10005 although he shares rank 2, while the heading still counts all 5
    // players.
    const ToolRun text = run({"leaderboard", "--top", "2"});
    EXPECT_EQ(text.out,
              "排行榜（2 场比赛，5 名选手）：\r\n第1名：10002，参赛 2 场，胜 4 轮，冠军 1 次\r\n"
              "第2名：10001，参赛 1 场，胜 2 轮，冠军 1 次\r\n未计入的比赛：空（文件缺失）、坏（无法读取）\r\n");
    const ToolRun csv = run({"leaderboard", "--format", "csv", "--top", "3"});
    // The output begins with the UTF-8 byte order mark. 10001 and 10005 are level on titles,
    // rounds and matches, so both have rank 2.
    EXPECT_EQ(csv.out, "\xEF\xBB\xBF名次,QQ号码,参赛,胜轮,冠军\r\n1,10002,2,4,1\r\n2,10001,1,2,1\r\n2,10005,1,2,1\r\n");
    const ToolRun json = run({"leaderboard", "--format", "json", "--top", "1"});
    // The note about 坏 goes to the error stream, so the output stays valid JSON.
    EXPECT_EQ(json.out, "[{\"matches\":2,\"qq\":10002,\"rank\":1,\"roundsWon\":4,\"titles\":1}]\n");
    EXPECT_EQ(json.status, app::kMatchToolFindings);
    EXPECT_NE(json.err.find("\"坏\" is left out"), std::string::npos);
}

TEST_F(RoundCommands, CheckReportsAWinAfterALossAndRepairLeavesIt) {
    // 10001 has round 3 without round 2, which breaks the rule; 10002 is in order and must not be
    // reported.
    folder.match("2007年8月", {player(10001, "10100", ""), player(10002, "11000", "")});
    const std::string finding =
        "2007年8月.edb: record 1: QQ number 10001 won a later round after not winning round 2\n";
    const ToolRun check = run({"check", "2007年8月"});
    EXPECT_EQ(check.status, app::kMatchToolFindings);
    EXPECT_EQ(check.out, finding);
    const Bytes before = test::fileBytes(folder.file("2007年8月.edb"));
    // The file alone can't tell whether the mark for round 2 is missing or the one for round 3 is
    // too many. The repair run therefore reports the same finding and must leave every byte alone.
    const ToolRun repair = run({"check", "--repair", "2007年8月"});
    EXPECT_EQ(repair.out, finding);
    EXPECT_EQ(test::fileBytes(folder.file("2007年8月.edb")), before);
}

// Two copies of tallvane-match marking one match at once: every mark of both lands.
const bool markerRegistered =
    test::registerChildBody("markFromList", [](const std::vector<std::string>& a, test::ChildChannel& channel) {
        // a holds the folder, the chat list and the name of the file for this copy's output. The
        // child reports ready before it waits, so the parent can hold back the go file until both
        // are running.
        channel.ready(true);
        const auto start = std::chrono::steady_clock::now();
        while (!std::filesystem::exists(test::utf8Path(a[0] + "/go"))) {
            // If go never appears the child gives up after 20 seconds. Its status 3 is above the 1
            // the parent accepts, so the test fails and does not hang.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return 3;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const ToolRun r = runTool({"--dir", a[0], "mark", "2007年8月", "1"}, a[1]);
        // Both streams are saved for the parent, which shows them if the status is wrong.
        std::ofstream(test::utf8Path(a[0] + "/" + a[2])) << r.out << r.err;
        return r.status;
    });

TEST_F(RoundCommands, TwoCopiesMarkingAtOnceLoseNoMark) {
    std::vector<transfer::Player> many;
    std::string evens;
    std::string odds;
    for (std::uint32_t i = 0; i < 400; ++i) {
        many.push_back(player(20000 + i, "00000", ""));
        // Both lists name the first 40 players.
        const std::string line = std::to_string(20000 + i) + " 胜\n";
        // Each list names 220 players: its own 200 and the 20 of the other half among the first
        // 40. Together they cover all 400, and 40 are named by both.
        if (i % 2 == 0 || i < 40) evens += line;
        if (i % 2 == 1 || i < 40) odds += line;
    }
    folder.match("2007年8月", many);
    test::ChildProcess one("markFromList", {folder.dir(), evens, "one.txt"});
    test::ChildProcess two("markFromList", {folder.dir(), odds, "two.txt"});
    ASSERT_TRUE(one.waitReady());
    ASSERT_TRUE(two.waitReady());
    // Written only once both children are ready, so they start marking within moments of each
    // other and their writes are likely to meet.
    std::ofstream(test::utf8Path(folder.file("go"))) << "go";
    const int first = one.finish();
    const int second = two.finish();
    const auto said = [&](const char* file) {
        std::ifstream in(test::utf8Path(folder.file(file)));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A number both name is marked by one; the other finds it marked already (when it
    // planned after the write) or sees the change under the lock and says so.
    EXPECT_LE(first, 1) << said("one.txt");
    EXPECT_LE(second, 1) << said("two.txt");
    // If one copy wrote back marks it had read before the other's write, the other's winners would
    // be missing here.
    for (const transfer::Player& p : players()) EXPECT_TRUE(p.rounds[0]) << p.qq;
}

}  // namespace
}  // namespace tv::rounds
