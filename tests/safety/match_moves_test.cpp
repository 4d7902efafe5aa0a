// tallvane-match backups, restore, rename and remove: what each refuses, and each
// beside a running copy that has the match open.
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "lock_holder.h"
#include "os_calls.h"
#include "player_values.h"
#include "store/record_store.h"
#include "transfer/player_table.h"

namespace tv::test {
namespace {

// Runs the command-line tool on a fresh folder of two matches and judges each command by its exit
// status, its messages, the bytes of the files and what a later list, backups or export run shows.
// A store opened by the test itself stands for the running copy, so both work on one file. The
// date handed to the tool is fixed, which makes backup names predictable: 2026-12-25, then
// 2026-12-25-2.
class MatchMovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.catalogue({"赛", "Other"});
        folder.match("赛", {player(101, "10000", "甲")});
    }
    ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--dir", folder.dir(), "--today", "2026-12-25"});
        return runTool(args, input);
    }
    // The players of a match as tallvane-match exports them.
    std::string exported(const std::string& name) { return run({"export", name, "--format", "json"}).out; }
    // The list's lines, each "NAME: N players, ...".
    std::string listed() { return "\n" + run({"list"}).out; }
    Folder folder;
};

TEST_F(MatchMovesTest, RefusalsChangeNothingAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // "other" collides with the catalogued "Other", so names are compared without regard to case,
    // and a match's own name counts as taken too. No import has run, so there is no backup for the
    // restore to find.
    const std::vector<Case> cases = {
        {{"rename", "赛", "other"}, "exists already"},
        {{"rename", "赛", "赛"}, "exists already"},
        {{"rename", "赛", "a/b"}, "cannot be a match name"},
        {{"rename", "赛", " "}, "cannot be a match name"},
        {{"rename", "没有", "新"}, "no match named \"没有\""},
        {{"remove", "没有"}, "no match named \"没有\""},
        {{"restore", "赛", "2026-12-24"}, "has no backup of that day"},
        {{"restore", "赛", "yesterday"}, "is not a date"},
    };
    // Taken once for all cases: as no refusal may change a byte, each case starts from the same
    // files.
    const Bytes catalogue = fileBytes(folder.file("lishibisai.edb"));
    const Bytes match = fileBytes(folder.file("赛.edb"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fileBytes(folder.file("lishibisai.edb")), catalogue);
        EXPECT_EQ(fileBytes(folder.file("赛.edb")), match);
    }
    // A wrong number of arguments ends with status 2, unlike the status 1 of a well-formed request
    // that is refused.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"backups"}, {"restore", "赛"}, {"rename", "赛"}, {"remove", "a", "b"}}) {
        EXPECT_EQ(run(args).status, 2);
    }
}

TEST_F(MatchMovesTest, ARemovedMatchComesBackWithItsPlayersAndARenamedOneKeepsItsBackups) {
    // The backup holds player 101 alone, while the match goes on with 101 and 102; the counts
    // below tell the two apart.
    ASSERT_EQ(run({"import", "赛"}, "102\n").status, 0);  // makes the backup of the day first
    const ToolRun renamed = run({"rename", "赛", "新赛"});
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(renamed.out, "renamed \"赛\" to \"新赛\"\n");
    // listed() begins with a line break, so this finds only a whole name at the start of a line;
    // without the break, "赛: " would also be found inside "新赛: ".
    EXPECT_EQ(listed().find("\n赛: "), std::string::npos);
    EXPECT_NE(listed().find("\n新赛: 2 players"), std::string::npos);
    EXPECT_EQ(run({"backups", "新赛"}).out, "2026-12-25: 1 players\n");

    const ToolRun removed = run({"remove", "新赛"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // The import's backup already has the plain date, so the removed file is kept under the next
    // name, with the suffix -2.
    EXPECT_NE(removed.out.find("restore \"新赛\" 2026-12-25-2"), std::string::npos) << removed.out;
    EXPECT_EQ(listed().find("\n新赛: "), std::string::npos);
    EXPECT_NE(listed().find("\nOther: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(utf8Path(folder.file("新赛.edb"))));

    const ToolRun restored = run({"restore", "新赛", "2026-12-25-2"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(listed().find("\n新赛: 2 players"), std::string::npos) << listed();
    // 102 came with the import and is missing from the first backup, so finding it shows that the
    // file kept by the remove was restored.
    EXPECT_NE(exported("新赛").find("102"), std::string::npos);
}

TEST_F(MatchMovesTest, RenameAndRemoveBesideACopyThatHasTheMatchOpen) {
    for (const std::string command : {"rename", "remove"}) {
        SCOPED_TRACE(command);
        folder.catalogue({"赛", "Other"});
        folder.match("赛", {player(101, "10000", "甲")});
        store::RecordStore copy;
        ASSERT_TRUE(copy.openDatabaseAt(folder.file("赛.edb"), Text()));
        const Bytes before = fileBytes(folder.file("lishibisai.edb"));
        const ToolRun r = command == "rename" ? run({"rename", "赛", "新赛"}) : run({"remove", "赛"});
        // Where an open file cannot be moved, the command must refuse, leave the catalogue as it
        // was and let the copy go on writing to the match under its old name.
        if (!kOpenFilesMove) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("open in another running copy"), std::string::npos) << r.err;
            EXPECT_EQ(fileBytes(folder.file("lishibisai.edb")), before);
            ASSERT_TRUE(copy.addRecord(wonRoundOne(103)));
            EXPECT_NE(exported("赛").find("103"), std::string::npos);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        // The copy's open file went with the match: what it writes is not lost.
        ASSERT_TRUE(copy.addRecord(wonRoundOne(103)));
        if (command == "rename") {
            EXPECT_NE(exported("新赛").find("103"), std::string::npos);
        } else {
            // The remove's backup is the moved file itself, so 103, added after the remove, is in
            // it and comes back with the restore.
            ASSERT_EQ(run({"restore", "赛", "2026-12-25"}).status, 0);
            EXPECT_NE(exported("赛").find("103"), std::string::npos);
        }
        // Without this, a backup left by the first pass could take the plain date that the remove
        // pass restores by name.
        std::filesystem::remove_all(utf8Path(folder.file("backups")));
    }
}

TEST_F(MatchMovesTest, ARestoreBesideARunningCopyAndWhileALockIsHeld) {
    // A name the lock-holding child's command line carries on every system.
    folder.catalogue({"Final"});
    folder.match("Final", {player(101, "10000", "甲")});
    ASSERT_EQ(run({"import", "Final"}, "102\n").status, 0);
    store::RecordStore copy;
    ASSERT_TRUE(copy.openDatabaseAt(folder.file("Final.edb"), Text()));
    // The copy has read both players before the restore, so the later read shows that it does not
    // go on with what it saw here.
    ASSERT_EQ(transfer::readPlayers(copy)->size(), 2U);

    const ToolRun restored = run({"restore", "Final", "2026-12-25"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out,
              "restored \"Final\" from its backup 2026-12-25; the file it replaced is its backup 2026-12-25-2\n");
    // The running copy reads the restored players from its open file and goes on.
    EXPECT_EQ(*transfer::readPlayers(copy), (std::vector<transfer::Player>{player(101, "10000", "甲")}));
    ASSERT_TRUE(copy.addRecord(wonRoundOne(104)));
    EXPECT_NE(exported("Final").find("104"), std::string::npos);
    // The second backup was made by the restore, before 104 was added: it counts 101 and 102.
    EXPECT_EQ(run({"backups", "Final"}).out, "2026-12-25: 1 players\n2026-12-25-2: 2 players\n");

    const Bytes held = fileBytes(folder.file("Final.edb"));
    ChildProcess holder = lockInChild(folder.file("Final.edb"), 0, 0);
    ASSERT_TRUE(holder.waitReady());
    const ToolRun refused = run({"restore", "Final", "2026-12-25-2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("locked by another running copy"), std::string::npos) << refused.err;
    EXPECT_EQ(fileBytes(folder.file("Final.edb")), held);
    EXPECT_EQ(run({"backups", "Final"}).out, "2026-12-25: 1 players\n2026-12-25-2: 2 players\n");
}

}  // namespace
}  // namespace tv::test
