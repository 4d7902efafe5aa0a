// tallvane-match in-process: its commands, exit statuses and messages, the export
// round trip, the CSV as Python's csv module reads it, and the file check and repair.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <streambuf>

#include "app/match_tool.h"
#include "db_file_builder.h"
#include "folder_fixture.h"
#include "store/templates.h"
#include "transfer/player_export.h"

namespace tv::test {
namespace {

// The list is a function-local static: it is built on the first call and shared by the tests that
// use it, which is why it is handed out as a const reference.
const std::vector<transfer::Player>& samplePlayers() {
    // The rows are chosen for their edge cases: a comma and quotes that force CSV quoting, a
    // number above the signed 32-bit range with an empty remark, and a remark with a CR LF inside
    // it. The digits are the marks of rounds 1 to 5, so "11000" means rounds 1 and 2 won. Other
    // tests hard-code counts taken from these marks, so a changed row changes their expected text
    // too.
    static const std::vector<transfer::Player> players = {
        player(10001, "11000", "冠军"), player(10002, "10000", "a,\"b\""), player(3000000000U, "00001", ""),
        player(10004, "11111", "多行\r\n备注")};
    return players;
}

// A folder whose catalogue lists 2007年8月 (with the sample players) and 空 (no file).
class MatchToolTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a test may import into the folder without affecting
    // the next one.
    void SetUp() override {
        folder.catalogue({"2007年8月", "空"});
        folder.match("2007年8月", samplePlayers());
    }
    // Takes the arguments by value so that the folder option can be put in front without touching
    // the caller's list. The input text plays the part of standard input, from which an import
    // without a FILE argument reads.
    ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--dir", folder.dir()});
        return runTool(args, input);
    }
    Folder folder;
};

TEST_F(MatchToolTest, BadUsageGivesStatusTwo) {
    // Each row breaks one usage rule: no command, an unknown command, a surplus or missing
    // operand, an unknown format, an option that belongs to another command, an unknown option.
    // Because run() puts --dir in front, the empty row reaches the tool as a valid folder without
    // a command.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"frobnicate"},
                                                         {"list", "extra"},
                                                         {"export"},
                                                         {"import"},
                                                         {"import", "a", "b", "c"},
                                                         {"export", "x", "--format", "xml"},
                                                         {"list", "--repair"},
                                                         {"check", "--dry-run"},
                                                         {"list", "--bogus"}};
    for (const auto& args : cases) {
        // The empty row has no first element to read, hence the test before args[0].
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: tallvane-match"), std::string::npos);
        // The usage text belongs on standard error alone; otherwise a redirected export would
        // leave it in the user's CSV file.
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(MatchToolTest, ClearMessagesOnFailure) {
    // The file is also listed in the catalogue below, so the lookup by name succeeds and the
    // failure comes from its contents.
    writeBytes(folder.file("坏.edb"), Bytes(200, 0x41));
    folder.catalogue({"2007年8月", "空", "坏"});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The rows carry their own --dir because the first one points at a folder that does not exist;
    // that is also why they go through runTool and not the fixture's run().
    const std::vector<Case> cases = {
        {{"--dir", folder.dir() + "/missing", "list"}, "missing\n"},
        {{"--dir", folder.dir(), "export", "没有"}, "no match named \"没有\""},
        {{"--dir", folder.dir(), "import", "没有"}, "no match named \"没有\""},
        {{"--dir", folder.dir(), "check", "没有"}, "no match named \"没有\""},
        {{"--dir", folder.dir(), "export", "坏"}, "not a database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tallvane-match: "), std::string::npos);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The row that ends in "list" is the missing folder, and its message must say so as well
        // as name the path. For the other rows this asks for the program's prefix again.
        EXPECT_NE(r.err.find(c.args.back() == "list" ? "no folder " : "tallvane-match: "), std::string::npos);
    }
    // A folder with no catalogue.
    Folder bare;
    // This folder exists but is empty of a catalogue, which must be told apart from the missing
    // folder above.
    const ToolRun r = runTool({"--dir", bare.dir(), "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds no catalogue"), std::string::npos);
}

TEST_F(MatchToolTest, ListCountsPlayersAndWinners) {
    // The counts follow from the sample marks by column: round 1 was won by 10001, 10002 and 10004
    // (3), round 2 by 10001 and 10004 (2), rounds 3 and 4 by 10004 (1 each), round 5 by 3000000000
    // and 10004 (2).
    const std::string expected =
        "2007年8月: 4 players, winners of rounds 1 to 5: 3 2 1 1 2, still in: 2\n"
        "空: 0 players, winners of rounds 1 to 5: 0 0 0 0 0, still in: 0\n";
    // 空 has no file yet: no players, and list creates nothing.
    const ToolRun before = run({"list"});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.out, expected);
    EXPECT_FALSE(std::filesystem::exists(folder.file("空.edb")));
    // Now the match has a real file without players; the listing must not differ from the one made
    // without a file.
    folder.match("空", {});
    EXPECT_EQ(run({"list"}).out, expected);
}

// A folder as the program leaves it at its first start (the catalogue's template, its
// one match without a file): every command sees a match with no players, and none
// writes a file for it.
TEST(MatchToolFreshFolder, AListedMatchWithoutItsFileHasNoPlayers) {
    Folder folder;
    writeBytes(folder.file("lishibisai.edb"), store::catalogueTemplate());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The commands run one after another on the same folder, and the file's absence is checked
    // after each, so a command that creates it is caught at its own row.
    const std::vector<Case> cases = {
        {{"check"}, 0, ""},
        {{"check", "2007年8月"}, 0, ""},
        {{"check", "--repair"}, 0, ""},
        {{"list"}, 0, "2007年8月: 0 players, winners of rounds 1 to 5: 0 0 0 0 0, still in: 0\n"},
        {{"export", "2007年8月"}, 0, transfer::csvFile({})},
        {{"export", "2007年8月", "--format", "json"}, 0, transfer::jsonText({})},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--dir", folder.dir()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out, c.out);
        // A match without its file is a normal state here, so not even a notice may appear on
        // standard error.
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(folder.file("2007年8月.edb")));
    }
}

TEST_F(MatchToolTest, ADryRunIntoAMatchWithoutAFileCreatesNone) {
    // 10001 is already a player of the other match, yet it counts as new here: duplicates are
    // judged against the match being imported into.
    const ToolRun dry = run({"import", "空", "--dry-run"}, "10001\n");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "round 1 of each new player: won\n"
              "line 1: would add 10001\n1 would add, 0 skipped, 0 refused (dry run: nothing written)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("空.edb")));
}

TEST_F(MatchToolTest, ExportAsJson) {
    // The format is joined with an equals sign here, while other tests pass it as a separate
    // argument, so both spellings are covered.
    const ToolRun r = run({"export", "2007年8月", "--format=json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, transfer::jsonText(samplePlayers()));
    // The comparison with jsonText would still pass if that function itself went wrong, so two
    // delicate pieces are spelled out: the number stays positive above the signed range, and the
    // line break inside a remark is escaped.
    EXPECT_NE(r.out.find("\"qq\": 3000000000"), std::string::npos);
    EXPECT_NE(r.out.find("\"remark\": \"多行\\r\\n备注\""), std::string::npos);
}

TEST_F(MatchToolTest, ExportImportExportIsIdentical) {
    const ToolRun first = run({"export", "2007年8月"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, transfer::csvFile(samplePlayers()));
    // 空 has no file yet: the import creates it, as opening it in the program would.
    const ToolRun imported = run({"import", "空"}, first.out);
    EXPECT_EQ(imported.status, 0) << imported.err;
    // CSV rows bring their own marks: no round 1 mark is given to them.
    EXPECT_EQ(imported.out.find("round 1 of each new player"), std::string::npos) << imported.out;
    EXPECT_NE(imported.out.find("4 added, 0 skipped, 0 refused"), std::string::npos) << imported.out;
    const ToolRun again = run({"export", "空"});
    // Equal text proves that order, marks, quoting and the line break inside a remark all survived
    // the trip through the second match.
    EXPECT_EQ(again.out, first.out);
    // The same import again skips every line.
    const ToolRun twice = run({"import", "空"}, first.out);
    EXPECT_EQ(twice.status, 0);
    EXPECT_NE(twice.out.find("0 added, 4 skipped, 0 refused"), std::string::npos) << twice.out;
    EXPECT_EQ(run({"export", "空"}).out, first.out);
}

TEST_F(MatchToolTest, ImportReportsEachLineAndDryRunWritesNothing) {
    const std::string input = "10001 重复\n20001 新\nabc\n20001 又\n20002\n";
    const Bytes before = fileBytes(folder.file("2007年8月.edb"));
    const ToolRun dry = run({"import", "2007年8月", "--dry-run"}, input);
    EXPECT_EQ(dry.status, 1);  // a refused line
    EXPECT_EQ(dry.out,
              "round 1 of each new player: won\n"
              "line 1: skipped 10001: already in the match\n"
              "line 2: would add 20001\n"
              "line 3: refused \"abc\": the QQ number is not a whole number\n"
              "line 4: skipped 20001: an earlier line has it\n"
              "line 5: would add 20002\n"
              "2 would add, 2 skipped, 1 refused (dry run: nothing written)\n");
    // Comparing the whole file, not just the players, also catches a rewrite that leaves the list
    // the same.
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);

    const std::string path = folder.file("in.txt");
    writeBytes(path, Bytes(input.begin(), input.end()));
    const ToolRun real = run({"import", "2007年8月", path, "--lost"});
    EXPECT_EQ(real.status, 1);
    // rfind with position 0 tests whether the output starts with this line.
    EXPECT_EQ(real.out.rfind("round 1 of each new player: lost (--lost)\n", 0), 0u) << real.out;
    EXPECT_NE(real.out.find("line 2: added 20001\n"), std::string::npos);
    EXPECT_NE(real.out.find("2 added, 2 skipped, 1 refused\n"), std::string::npos);
    const ToolRun exported = run({"export", "2007年8月"});
    // The new rows stand together in input order. Their round 1 mark is 0 because of --lost, and
    // the empty remark of 20002 leaves a trailing comma.
    EXPECT_NE(exported.out.find("\r\n20001,0,0,0,0,0,新\r\n20002,0,0,0,0,0,\r\n"), std::string::npos) << exported.out;
}

TEST_F(MatchToolTest, ImportReadsAGbkFileAsGbk) {
    // The second line uses a full-width comma, so the separator itself has to be decoded from GBK
    // before the number can be split off. Without --lost both players get round 1 as won, hence
    // the 1 in the rows expected below.
    const std::string gbkInput = gbkText("20001 新\r\n20002，第二\r\n").bytes();
    const ToolRun r = run({"import", "2007年8月"}, gbkInput);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(run({"export", "2007年8月"}).out.find("20001,1,0,0,0,0,新\r\n20002,1,0,0,0,0,第二\r\n"),
              std::string::npos);
    // Bytes that are neither UTF-8 nor GBK stay refused, line by line.
    const ToolRun bad = run({"import", "2007年8月"}, "20003 \x80\x80\n20004 ok\n");
    // One refused line is enough for status 1, although the good line after it is still added.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("line 1: refused"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("line 2: added 20004"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace tv::test

namespace tv::test {
namespace {

TEST(MatchToolFolders, AFolderNameWithoutGbkFormWorks) {
    // Neither name can be written in GBK, while the match name inside can. Each command must
    // therefore open its files by the folder path without passing it through GBK.
    for (const char* name : {"Straße", "한글"}) {
        SCOPED_TRACE(name);
        Folder folder(name);
        folder.catalogue({"2007年8月"});
        folder.match("2007年8月", {player(10001, "10000", "冠军")});
        // Does the work of the fixture's run(); the fixture cannot serve here because its folder
        // name is fixed, and this folder is new in each round of the loop.
        const auto run = [&](std::vector<std::string> args, const std::string& input = {}) {
            args.insert(args.begin(), {"--dir", folder.dir()});
            return runTool(args, input);
        };
        EXPECT_EQ(run({"list"}).out, "2007年8月: 1 players, winners of rounds 1 to 5: 1 0 0 0 0, still in: 1\n");
        const ToolRun imported = run({"import", "2007年8月"}, "20002 新\n");
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(run({"export", "2007年8月"}).out,
                  transfer::csvFile({player(10001, "10000", "冠军"), player(20002, "10000", "新")}));
        // After the import has written to the file, a check of the whole folder must still end
        // with status 0.
        const ToolRun checked = run({"check"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
}

}  // namespace
}  // namespace tv::test

namespace tv::test {
namespace {

// A stream buffer whose every write fails, as a full disk behind standard output, and
// whose every read fails, as a device with an I/O error.
struct BrokenBuffer : std::streambuf {
    // Called for a single character when the buffer has no room; eof makes the output stream set
    // its bad bit.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Called for a run of characters. Zero written out of n is a short write, which the stream
    // also turns into its bad bit. Both overrides are needed, as output may take either path.
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    // Throws instead of returning eof, because eof would look like the normal end of an empty
    // input and no error could be told from it.
    int_type underflow() override { throw std::ios_base::failure("read error"); }
};

// No command aborts or ends in silence: an output that cannot be written, an input that
// cannot be read and a FILE that is a folder each end with status 1 and a message on
// standard error, and nothing is written to the match.
TEST(MatchToolFailures, EveryFailureIsToldWithStatusOne) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    folder.match("2007年8月", {player(10001, "10000", "冠军")});
    // This match is left out of the catalogue call above. A check without findings prints nothing,
    // so a broken output would have nothing to fail on.
    folder.match("多余", {});  // a finding for check to print
    const Bytes before = fileBytes(folder.file("2007年8月.edb"));
    struct Case {
        std::vector<std::string> args;
        bool brokenOutput;
        bool brokenInput;
        std::string message;
    };
    const std::string unwritten = "tallvane-match: the output could not be written\n";
    // The import with a broken output is a dry run, so the comparison of the file's bytes at the
    // end of the loop fits that row as well.
    const std::vector<Case> cases = {
        {{"list"}, true, false, unwritten},
        {{"export", "2007年8月"}, true, false, unwritten},
        {{"export", "2007年8月", "--format", "json"}, true, false, unwritten},
        {{"import", "2007年8月", "--dry-run"}, true, false, unwritten},
        {{"check"}, true, false, unwritten},
        {{"import", "2007年8月"}, false, true, "tallvane-match: cannot read the standard input"},
        {{"import", "2007年8月", folder.dir()}, false, false, "tallvane-match: cannot read " + folder.dir()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--dir", folder.dir()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Index 2 is the command, since the folder option and its value fill the first two places.
        SCOPED_TRACE(args[2] + " " + args.back());
        // One buffer serves both broken streams. Streams and buffer are made anew for each case
        // because a stream keeps its error state.
        BrokenBuffer broken;
        std::istringstream goodIn("20002 新\n");
        std::istream brokenIn(&broken);
        std::ostringstream goodOut;
        std::ostream brokenOut(&broken);
        std::ostringstream err;
        // Calls the tool directly, as the streams have to be chosen per case. The default folder
        // does not exist, so a command that ignored --dir would fail with a different message.
        const int status = app::runMatchTool(args, "/nonexistent-default-folder", c.brokenInput ? brokenIn : goodIn,
                                             c.brokenOutput ? brokenOut : goodOut, err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.str().rfind(c.message, 0), 0u) << err.str();
        EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);
    }
}

}  // namespace
}  // namespace tv::test
