// Reading players from pasted lists and CSV, and the duplicate rule over a whole input.
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "transfer/import_plan.h"
#include "transfer/player_export.h"
#include "transfer/player_lines.h"

namespace tv::transfer {
namespace {

using test::gbkText;

// A number of 0 can stand for a refusal because 0 itself is out of range and never comes back as a
// player.
struct ListCase {
    const char* name;
    std::string line;
    std::uint32_t qq;    // 0: refused
    std::string remark;  // UTF-8
    // Read for refused rows alone; the rows with a cut remark pass {} here just to reach the last
    // field.
    Refusal why = Refusal::NotANumber;
    bool cut = false;  // the remark was cut
};

TEST(PlayerLines, ListLinesTable) {
    // The limit is 50 bytes in GBK, not 50 characters, so 51 one-byte letters lose exactly one.
    const std::string fiftyOne(51, 'x');
    const std::string cutInside = std::string(49, 'y') + "冠";  // 49 + 2 bytes: the character does not fit
    // The first separator ends the number, and later blanks belong to the remark: "10001 冠军 亚军"
    // keeps "冠军 亚军". The highest number is 4294967295, the top of 32 unsigned bits, and one more
    // is out of range. A leading minus still reads as a number, so -5 is out of range, while 12-3
    // is no number at all.
    const std::vector<ListCase> cases = {
        {"number alone", "10001", 10001, ""},
        {"tab", "10001\t冠军", 10001, "冠军"},
        {"comma", "10001,冠军", 10001, "冠军"},
        {"comma and space", "10001, 冠军 ", 10001, "冠军"},
        {"space", "10001 冠军 亚军", 10001, "冠军 亚军"},
        {"full-width comma", "10001，冠军", 10001, "冠军"},
        {"full-width space", "10001　冠军", 10001, "冠军"},
        {"full-width digits", "１２３４５，全角", 12345, "全角"},
        {"leading blanks", " \t 10002 x", 10002, "x"},
        {"leading zeros", "0010001", 10001, ""},
        {"above the signed range", "3000000000 大号", 3000000000U, "大号"},
        {"highest", "4294967295", 4294967295U, ""},
        {"remark of 51 bytes cut to 50", "7 " + fiftyOne, 7, std::string(50, 'x'), {}, true},
        {"cut before a character that does not fit", "8 " + cutInside, 8, std::string(49, 'y'), {}, true},
        {"zero", "0 x", 0, "", Refusal::OutOfRange},
        {"too large", "4294967296", 0, "", Refusal::OutOfRange},
        {"negative", "-5,x", 0, "", Refusal::OutOfRange},
        {"letters", "abc", 0, "", Refusal::NotANumber},
        {"label before the number", "QQ: 3141592", 0, "", Refusal::NotANumber},
        {"dash inside", "12-3 x", 0, "", Refusal::NotANumber},
        {"decimal", "1.5", 0, "", Refusal::NotANumber},
        {"separator first", ",冠军", 0, "", Refusal::NoQq},
        {"character without GBK form", "10001 한글", 0, "", Refusal::NotGbk},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the round 1 mark for plain list lines; true means won, which the
        // checks on rounds below rely on.
        const ParsedInput parsed = parsePlayers(c.line, true);
        EXPECT_FALSE(parsed.csv);
        if (c.qq == 0) {
            // These are ASSERTs because the lines after them index the first element, which must
            // exist.
            ASSERT_TRUE(parsed.players.empty());
            ASSERT_EQ(parsed.refused.size(), 1u);
            EXPECT_EQ(parsed.refused[0].why, c.why);
            // The refused text is the line as the user wrote it, not a trimmed or converted form,
            // so that it can be found again in the input.
            EXPECT_EQ(parsed.refused[0].text, c.line);
            EXPECT_EQ(parsed.refused[0].line, 1);
        } else {
            ASSERT_TRUE(parsed.refused.empty()) << refusalName(parsed.refused[0].why);
            ASSERT_EQ(parsed.players.size(), 1u);
            const Player& p = parsed.players[0].player;
            EXPECT_EQ(p.qq, c.qq);
            EXPECT_EQ(utf8FromGbkLossy(p.remark), c.remark);
            EXPECT_EQ(parsed.players[0].remarkCut, c.cut);
            EXPECT_TRUE(p.rounds[0]);
            EXPECT_FALSE(p.rounds[1] || p.rounds[2] || p.rounds[3] || p.rounds[4]);
        }
    }
}

// The byte order mark is a string literal of its own because a hex escape takes in every hex digit
// that follows; joined to 10001 it would swallow the number.
TEST(PlayerLines, LinesBlanksAndRoundMark) {
    // CR LF, LF and lone CR all end lines; blank lines are skipped but counted.
    const ParsedInput parsed = parsePlayers(
        "\xEF\xBB\xBF"
        "10001\r\n\r\n   \n10002 b\rabc\n\t\n10003",
        false);
    ASSERT_EQ(parsed.players.size(), 3u);
    EXPECT_EQ(parsed.players[0].line, 1);
    EXPECT_EQ(parsed.players[1].line, 4);
    EXPECT_EQ(parsed.players[2].line, 7);
    EXPECT_EQ(parsed.players[2].player.qq, 10003u);
    for (const ParsedPlayer& p : parsed.players) EXPECT_FALSE(p.player.rounds[0]);  // "输" chosen
    ASSERT_EQ(parsed.refused.size(), 1u);
    EXPECT_EQ(parsed.refused[0].line, 5);

    EXPECT_TRUE(parsePlayers("", true).players.empty());
    // Blank lines are not errors: an input made of them yields no refusals.
    EXPECT_TRUE(parsePlayers("\r\n \t\r\n", true).refused.empty());
}

TEST(PlayerLines, CsvRowsCarryTheirMarks) {
    // In lines of the whole input, the header is 1 and 10001 is 2. The quoted remark of 10002
    // contains a line break, so that record covers 3 and 4; 5 is blank, and the four bad rows
    // stand at 6 to 9.
    const std::string csv = "\xEF\xBB\xBF" + csvHeaderRow() +
                            "\r\n10001,1,1,0,0,0,冠军\r\n"
                            "10002,0,1,0,0,1,\"a,\"\"b\"\"\r\nc\"\r\n"
                            "\r\n"
                            "10003,1,0,0,0,0\r\n"    // six columns
                            "10004,1,2,0,0,0,x\r\n"  // a mark of 2
                            "abc,1,0,0,0,0,x\r\n"
                            "10005,0,0,0,0,0,\"open";
    const ParsedInput parsed = parsePlayers(csv, false);
    EXPECT_TRUE(parsed.csv);
    ASSERT_EQ(parsed.players.size(), 2u);
    // The call asked for round 1 as lost, but this row keeps its own won mark: the argument does
    // not apply to CSV rows.
    EXPECT_EQ(parsed.players[0].player, test::player(10001, "11000", "冠军"));
    EXPECT_EQ(parsed.players[1].player, test::player(10002, "01001", "a,\"b\"\r\nc"));
    // A record that spans several lines is reported by the line it starts on.
    EXPECT_EQ(parsed.players[1].line, 3);
    ASSERT_EQ(parsed.refused.size(), 4u);
    EXPECT_EQ(parsed.refused[0].why, Refusal::BadColumns);
    EXPECT_EQ(parsed.refused[0].line, 6);
    EXPECT_EQ(parsed.refused[0].text, "10003,1,0,0,0,0");
    EXPECT_EQ(parsed.refused[1].why, Refusal::BadMark);
    EXPECT_EQ(parsed.refused[2].why, Refusal::NotANumber);
    // The quote opened in the last row is still open at the end of the input, so the row is
    // refused and not taken with "open" as its remark.
    EXPECT_EQ(parsed.refused[3].why, Refusal::BadQuotes);
    EXPECT_EQ(parsed.refused[3].line, 9);
}

// What each CSV body (after the header row) yields: the players with their lines, and the
// refused lines with why.
struct CsvEdgeCase {
    const char* name;
    std::string body;
    std::vector<std::pair<int, Player>> players;
    std::vector<std::pair<int, Refusal>> refused;
};

TEST(PlayerLines, CsvEdgeCasesTable) {
    const std::vector<CsvEdgeCase> cases = {
        {"a lone CR ends a record",
         "10001,1,0,0,0,0,a\r10002,0,1,0,0,0,b\r",
         {{2, test::player(10001, "10000", "a")}, {3, test::player(10002, "01000", "b")}},
         {}},
        {"a lone CR inside quotes stays in the remark and counts a line",
         "10001,1,0,0,0,0,\"a\rb\"\r10002,0,0,0,0,0,c",
         {{2, test::player(10001, "10000", "a\rb")}, {4, test::player(10002, "00000", "c")}},
         {}},
        {"a quote inside an unquoted field is kept as it is",
         "10001,1,0,0,0,0,a\"b\"c\r\n",
         {{2, test::player(10001, "10000", "a\"b\"c")}},
         {}},
        {"text after a closing quote joins the field",
         "10001,0,0,0,0,1,\"a\"b\r\n",
         {{2, test::player(10001, "00001", "ab")}},
         {}},
        {"an eighth column refuses the line, the next one still counts",
         "10001,1,0,0,0,0,a,b\r\n10002,1,1,0,0,0,c\r\n",
         {{3, test::player(10002, "11000", "c")}},
         {{2, Refusal::BadColumns}}},
        {"an empty eighth column refuses it too", "10001,1,0,0,0,0,a,\r\n", {}, {{2, Refusal::BadColumns}}},
        {"a comma in quotes is no eighth column",
         "10001,1,0,0,0,0,\"a,b\"\r\n",
         {{2, test::player(10001, "10000", "a,b")}},
         {}},
    };
    for (const CsvEdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Round 1 is passed as lost, so the won marks expected in the table can come from the rows
        // alone.
        const ParsedInput parsed = parsePlayers(csvHeaderRow() + "\r\n" + c.body, false);
        EXPECT_TRUE(parsed.csv);
        std::vector<std::pair<int, Player>> players;
        // Gathering the pairs lets one comparison cover number, order, lines and contents, and a
        // failure shows the whole list.
        for (const ParsedPlayer& p : parsed.players) players.emplace_back(p.line, p.player);
        EXPECT_EQ(players, c.players);
        std::vector<std::pair<int, Refusal>> refused;
        for (const auto& r : parsed.refused) refused.emplace_back(r.line, r.why);
        EXPECT_EQ(refused, c.refused);
    }
}

TEST(ImportPlan, DuplicatesAgainstTheMatchAndWithinTheInput) {
    ParsedInput input = parsePlayers("10001 a\n10002 b\n１０００２ c\n10003\nabc\n10001\n10004 d", true);
    // The match already holds 10001 and 10003. The parsed input is moved into the plan and must
    // not be read afterwards.
    const ImportPlan plan = planImport(std::move(input), {10001, 10003});
    ASSERT_EQ(plan.toAdd.size(), 2u);
    EXPECT_EQ(plan.toAdd[0].player.qq, 10002u);
    EXPECT_EQ(utf8FromGbkLossy(plan.toAdd[0].player.remark), "b");  // the first line of a number wins
    EXPECT_EQ(plan.toAdd[1].player.qq, 10004u);
    ASSERT_EQ(plan.duplicates.size(), 4u);
    const std::vector<std::tuple<int, std::uint32_t, bool>> expected = {
        {1, 10001, true}, {3, 10002, false}, {4, 10003, true}, {6, 10001, true}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.duplicates[i].line, std::get<0>(expected[i]));
        EXPECT_EQ(plan.duplicates[i].qq, std::get<1>(expected[i]));
        EXPECT_EQ(plan.duplicates[i].inMatch, std::get<2>(expected[i]));
    }
    ASSERT_EQ(plan.refused.size(), 1u);
    // Refusals found while parsing are carried over into the plan with their line numbers.
    EXPECT_EQ(plan.refused[0].line, 5);
}

TEST(PlayerExport, CsvAndJsonText) {
    const std::vector<Player> players = {test::player(10001, "11000", "冠军"),
                                         test::player(3000000000U, "00001", "a,\"b\""), test::player(7, "00000", "")};
    // A remark with a comma or a quote is put in quotes and its own quotes are doubled, so a,"b"
    // becomes "a,""b""". An empty remark leaves just the comma.
    const std::string expectedRows =
        "QQ号码,第一轮,第二轮,第三轮,第四轮,第五轮,备注\r\n"
        "10001,1,1,0,0,0,冠军\r\n"
        "3000000000,0,0,0,0,1,\"a,\"\"b\"\"\"\r\n"
        "7,0,0,0,0,0,\r\n";
    // The file form is UTF-8 with a byte order mark in front; the clipboard form checked next is
    // the same rows in GBK without one.
    EXPECT_EQ(csvFile(players), "\xEF\xBB\xBF" + expectedRows);
    EXPECT_EQ(csvText(players), gbkText(expectedRows));
    EXPECT_EQ(jsonText({players[0]}),
              "[\n  {\n    \"qq\": 10001,\n    \"rounds\": [\n      true,\n      true,\n      false,\n      false,\n"
              "      false\n    ],\n    \"remark\": \"冠军\"\n  }\n]\n");
    // A stored remark cut inside a character loses the half character, nothing else.
    Player cut = test::player(5, "10000", "");
    // In GBK the text takes four bytes, two letters and one two-byte character, so the first three
    // bytes end in half a character.
    cut.remark = Text(gbkText("ab冠").bytes().substr(0, 3));
    EXPECT_EQ(remarkUtf8(cut.remark), "ab");
    EXPECT_EQ(csvFile({cut}), "\xEF\xBB\xBF" + csvHeaderRow() + "\r\n5,1,0,0,0,0,ab\r\n");
}

TEST(PlayerExport, CsvReadsBackAsTheSamePlayers) {
    // The rows test what a round trip could lose: a comma and a quote, the highest number, a
    // remark of exactly 50 bytes that must not be cut, and blanks at both ends, which a plain list
    // line would trim.
    const std::vector<Player> players = {test::player(1, "10000", "逗号,引号\"换行"),
                                         test::player(4294967295U, "11111", std::string(50, 'z')),
                                         test::player(42, "01010", " 前后空格 ")};
    const ParsedInput parsed = parsePlayers(csvFile(players), true);
    ASSERT_TRUE(parsed.refused.empty());
    ASSERT_EQ(parsed.players.size(), players.size());
    // Round 1 was passed as won, yet the last player, with "01010", must come back with round 1
    // lost.
    for (std::size_t i = 0; i < players.size(); ++i) EXPECT_EQ(parsed.players[i].player, players[i]);
    // The clipboard's GBK form reads back the same through its UTF-8 form.
    const ParsedInput fromClipboard = parsePlayers(*utf8FromGbk(csvText(players)), true);
    // The clipboard form has no byte order mark, so the header row alone has to mark it as CSV.
    ASSERT_EQ(fromClipboard.players.size(), players.size());
    EXPECT_EQ(fromClipboard.players[2].player, players[2]);
}

}  // namespace
}  // namespace tv::transfer
