// tallvane-match in-process: its commands, exit statuses and messages, the export
// round trip, the CSV as Python's csv module reads it, and the file check and repair.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "db_file_builder.h"
#include "folder_fixture.h"
#include "transfer/player_export.h"

namespace tv::test {
namespace {

const std::vector<transfer::Player>& samplePlayers() {
    static const std::vector<transfer::Player> players = {
        player(10001, "11000", "冠军"), player(10002, "10000", "a,\"b\""), player(3000000000U, "00001", ""),
        player(10004, "11111", "多行\r\n备注")};
    return players;
}

// A folder whose catalogue lists 2007年8月 (with the sample players) and 空 (no file).
class MatchToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.catalogue({"2007年8月", "空"});
        folder.match("2007年8月", samplePlayers());
    }
    ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--dir", folder.dir()});
        return runTool(args, input);
    }
    Folder folder;
};

TEST_F(MatchToolTest, BadUsageGivesStatusTwo) {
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
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: tallvane-match"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(MatchToolTest, ClearMessagesOnFailure) {
    writeBytes(folder.file("坏.edb"), Bytes(200, 0x41));
    folder.catalogue({"2007年8月", "空", "坏"});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--dir", folder.dir() + "/missing", "list"}, "missing\n"},
        {{"--dir", folder.dir(), "export", "没有"}, "no match named \"没有\""},
        {{"--dir", folder.dir(), "import", "没有"}, "no match named \"没有\""},
        {{"--dir", folder.dir(), "check", "没有"}, "no match named \"没有\""},
        {{"--dir", folder.dir(), "export", "坏"}, "not a database file"},
        {{"--dir", folder.dir(), "export", "空"}, "has no file yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tallvane-match: "), std::string::npos);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.args.back() == "list" ? "no folder " : "tallvane-match: "), std::string::npos);
    }
    // A folder with no catalogue.
    Folder bare;
    const ToolRun r = runTool({"--dir", bare.dir(), "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds no catalogue"), std::string::npos);
}

TEST_F(MatchToolTest, ListCountsPlayersAndWinners) {
    const std::string expected =
        "2007年8月: 4 players, winners of rounds 1 to 5: 3 2 1 1 2, still in: 2\n"
        "空: 0 players, winners of rounds 1 to 5: 0 0 0 0 0, still in: 0\n";
    // 空 has no file yet: no players, and list creates nothing.
    const ToolRun before = run({"list"});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.out, expected);
    EXPECT_FALSE(std::filesystem::exists(folder.file("空.edb")));
    folder.match("空", {});
    EXPECT_EQ(run({"list"}).out, expected);
}

TEST_F(MatchToolTest, ADryRunIntoAMatchWithoutAFileCreatesNone) {
    const ToolRun dry = run({"import", "空", "--dry-run"}, "10001\n");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "line 1: would add 10001\n1 would add, 0 skipped, 0 refused (dry run: nothing written)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("空.edb")));
}

TEST_F(MatchToolTest, ExportAsJson) {
    const ToolRun r = run({"export", "2007年8月", "--format=json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, transfer::jsonText(samplePlayers()));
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
    EXPECT_NE(imported.out.find("4 added, 0 skipped, 0 refused"), std::string::npos) << imported.out;
    const ToolRun again = run({"export", "空"});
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
              "line 1: skipped 10001: already in the match\n"
              "line 2: would add 20001\n"
              "line 3: refused \"abc\": the QQ number is not a whole number\n"
              "line 4: skipped 20001: an earlier line has it\n"
              "line 5: would add 20002\n"
              "2 would add, 2 skipped, 1 refused (dry run: nothing written)\n");
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);

    const std::string path = folder.file("in.txt");
    writeBytes(path, Bytes(input.begin(), input.end()));
    const ToolRun real = run({"import", "2007年8月", path, "--lost"});
    EXPECT_EQ(real.status, 1);
    EXPECT_NE(real.out.find("line 2: added 20001\n"), std::string::npos);
    EXPECT_NE(real.out.find("2 added, 2 skipped, 1 refused\n"), std::string::npos);
    const ToolRun exported = run({"export", "2007年8月"});
    EXPECT_NE(exported.out.find("\r\n20001,0,0,0,0,0,新\r\n20002,0,0,0,0,0,\r\n"), std::string::npos) << exported.out;
}

TEST_F(MatchToolTest, ImportReadsAGbkFileAsGbk) {
    const std::string gbkInput = gbkText("20001 新\r\n20002，第二\r\n").bytes();
    const ToolRun r = run({"import", "2007年8月"}, gbkInput);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(run({"export", "2007年8月"}).out.find("20001,1,0,0,0,0,新\r\n20002,1,0,0,0,0,第二\r\n"),
              std::string::npos);
    // Bytes that are neither UTF-8 nor GBK stay refused, line by line.
    const ToolRun bad = run({"import", "2007年8月"}, "20003 \x80\x80\n20004 ok\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("line 1: refused"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("line 2: added 20004"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace tv::test

namespace tv::test {
namespace {

TEST(MatchToolFolders, AFolderNameWithoutGbkFormWorks) {
    for (const char* name : {"Straße", "한글"}) {
        SCOPED_TRACE(name);
        Folder folder(name);
        folder.catalogue({"2007年8月"});
        folder.match("2007年8月", {player(10001, "10000", "冠军")});
        const auto run = [&](std::vector<std::string> args, const std::string& input = {}) {
            args.insert(args.begin(), {"--dir", folder.dir()});
            return runTool(args, input);
        };
        EXPECT_EQ(run({"list"}).out, "2007年8月: 1 players, winners of rounds 1 to 5: 1 0 0 0 0, still in: 1\n");
        const ToolRun imported = run({"import", "2007年8月"}, "20002 新\n");
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(run({"export", "2007年8月"}).out,
                  transfer::csvFile({player(10001, "10000", "冠军"), player(20002, "10000", "新")}));
        const ToolRun checked = run({"check"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
}

}  // namespace
}  // namespace tv::test
