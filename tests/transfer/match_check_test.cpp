// The file check on damaged files, and the repair leaving files the check passes.
#include <gtest/gtest.h>

#include "db_file_builder.h"
#include "folder_fixture.h"
#include "transfer/match_check.h"

namespace tv::test {
namespace {

using Cells = std::vector<Cell>;

// A match file's layout with records given by the test.
DbFileBuilder matchLayout() {
    // The fields come in the order in which Folder::match writes its values: number, five rounds,
    // remark. The damage cases count on this layout, as one record takes 63 bytes and the cut and
    // leftover sizes follow from that.
    DbFileBuilder b;
    b.field(gbkText("QQ号码").bytes(), type::kInteger);
    for (const char* round : {"第一轮", "第二轮", "第三轮", "第四轮", "第五轮"})
        b.field(gbkText(round).bytes(), type::kLogical);
    b.field(gbkText("备注").bytes(), type::kText, 50);
    return b;
}

// Round 1 won, the others not. Two calls with the same arguments give equal cells, which is what
// makes a repeated id an exact copy; another number or remark makes it a repeat with other
// contents.
Cells playerCells(std::int64_t qq, const std::string& remarkGbk = "") {
    return {qq, true, false, false, false, false, remarkGbk};
}

// One damaged file and what check and repair must make of it. build runs only when its case is
// reached, and the findings must be complete, since the test also compares their count with the
// lines printed.
struct DamageCase {
    const char* name;
    std::function<Bytes()> build;
    std::vector<std::string> findings;  // each expected finding, as "FILE: what" starts
    bool repaired;                      // a repair leaves a file the check passes
    std::int32_t countAfter = 0;        // the record count after the repair; 0: not looked at
};

// More records than one batch of the store's scans holds, then an exact copy of the first.
Bytes manyRecordsThenACopy() {
    // Ids 3 to 2702 carry the numbers 1 to 2700; record 2701 then repeats id 3 with number 1. The
    // next id, 2703, is above them all, so it adds no finding, and a repair has to come back to
    // 2700 records.
    DbFileBuilder b = matchLayout();
    constexpr int kRecords = 2700;
    for (int i = 0; i < kRecords; ++i) b.record(3 + i, playerCells(1 + i));
    return b.record(3, playerCells(1)).nextRecordId(3 + kRecords).trailing(Bytes(7, 1)).build();
}

// The catalogue lists the one match that the tests damage, because a match file no record names
// would bring a finding of its own.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override { folder.catalogue({"2007年8月"}); }
    ToolRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", folder.dir()});
        return runTool(args);
    }
    Folder folder;
};

TEST_F(CheckTest, CleanFolderPasses) {
    // The second number does not fit a signed 32-bit integer and is stored as a negative one,
    // which the check must accept.
    folder.match("2007年8月", {player(10001, "10000", "冠军"), player(3000000000U, "11000", "")});
    const ToolRun r = run({"check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
}

TEST_F(CheckTest, EachDamagedFileIsFoundAndOnlyTheOpenRepairsAreMade) {
    // Both characters take two bytes in GBK, so three bytes hold the first and half of the second.
    // The case using this string captures it by reference, so it has to be built within this
    // function.
    const std::string cutRemark = gbkText("冠军").bytes().substr(0, 3);  // ends inside a character
    const std::vector<DamageCase> cases = {
        {"count above the records present",
         [] {
             Bytes b = matchLayout().record(3, playerCells(1)).record(4, playerCells(2)).nextRecordId(5).build();
             // A record takes 63 bytes, so cutting 30 leaves 33 of the second one, while the
             // header still counts 2. That gives the two findings below.
             b.resize(b.size() - 30);  // the second record cut short
             return b;
         },
         {"2007年8月.edb: the header counts 2 records, the file holds 1",
          "2007年8月.edb: 33 bytes behind the last counted record"},
         true},
        {"whole records behind the count",
         [] {
             // Three records are written but the header is set to count 1, so two whole records
             // and 5 stray bytes lie behind it. The repair takes the two in, and the count becomes
             // 3.
             return matchLayout()
                 .record(3, playerCells(1))
                 .record(4, playerCells(2))
                 .record(5, playerCells(3))
                 .recordCount(1)
                 .nextRecordId(6)
                 .trailing(Bytes(5, 7))
                 .build();
         },
         {"2007年8月.edb: 2 whole records behind the last counted record",
          "2007年8月.edb: 5 bytes behind the last counted record"},
         true,
         3},
        {"bytes behind the last record",
         [] { return matchLayout().record(3, playerCells(1)).nextRecordId(4).trailing(Bytes(10, 7)).build(); },
         {"2007年8月.edb: 10 bytes behind the last counted record"},
         true},
        {"a record twice after an interrupted purge",
         [] {
             // Ids 3, 4 (deleted), 5: the purge moved id 5 forward but never wrote the count.
             return matchLayout()
                 .record(3, playerCells(1))
                 .record(5, playerCells(3))
                 .record(5, playerCells(3))
                 .nextRecordId(6)
                 .build();
         },
         {"2007年8月.edb: record 3: record id 5 again (first in record 2), a copy left by an interrupted purge"},
         true,
         2},
        {"a copy behind more records than one scan batch",
         manyRecordsThenACopy,
         {"2007年8月.edb: record 2701: record id 3 again (first in record 1), a copy left by an interrupted purge",
          "2007年8月.edb: 7 bytes behind the last counted record"},
         true,
         2700},
        {"a record id twice with other contents",
         [] { return matchLayout().record(3, playerCells(1)).record(3, playerCells(2)).nextRecordId(4).build(); },
         {"2007年8月.edb: record 2: record id 3 again (first in record 1), with other contents"},
         false},
        {"remark cut inside a character",
         [&] { return matchLayout().record(3, playerCells(1, cutRemark)).nextRecordId(4).build(); },
         {"2007年8月.edb: record 1: remark cut inside a character"},
         false},
        {"the same QQ number twice",
         [] { return matchLayout().record(3, playerCells(7)).record(4, playerCells(7)).nextRecordId(5).build(); },
         {"2007年8月.edb: record 2: QQ number 7 again (first in record 1)"},
         false},
        {"a record marked deleted",
         [] { return matchLayout().record(3, playerCells(1)).record(-4, playerCells(2)).nextRecordId(5).build(); },
         {"2007年8月.edb: record 2: marked deleted (id 4) but never purged"},
         false},
        {"next record id not above the ids",
         [] { return matchLayout().record(3, playerCells(1)).nextRecordId(3).build(); },
         {"2007年8月.edb: next record id 3 is not above the highest record id 3"},
         false},
        {"a record length no record of the file needs",
         [] { return matchLayout().recordLength(2147483647).nextRecordId(3).build(); },
         {"2007年8月.edb: not a database file: record length 2147483647 above 65536"},
         false},
        {"not a database", [] { return Bytes(300, 0x41); }, {"2007年8月.edb: not a database file: bad magic"}, false},
        {"another kind of table",
         [] { return DbFileBuilder().field("name", type::kText, 20).record(1, {std::string("x")}).build(); },
         {"2007年8月.edb: not a match file"},
         false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the whole file anew, so nothing of the previous case or its repair carries over.
        writeBytes(folder.file("2007年8月.edb"), c.build());
        const ToolRun checked = run({"check"});
        EXPECT_EQ(checked.status, 1);
        for (const std::string& finding : c.findings) {
            EXPECT_NE(checked.out.find(finding), std::string::npos) << checked.out;
        }
        const std::size_t lines = static_cast<std::size_t>(std::count(checked.out.begin(), checked.out.end(), '\n'));
        // The search above would miss an extra finding; the number of lines shows that nothing
        // else was reported.
        EXPECT_EQ(lines, c.findings.size()) << checked.out;

        const Bytes before = fileBytes(folder.file("2007年8月.edb"));
        const ToolRun repaired = run({"check", "--repair"});
        const ToolRun after = run({"check"});
        if (c.countAfter != 0) {
            // The record count is read straight from the file at offset 16, so this does not rest
            // on the check's own view. The check run in between writes nothing, so the value is
            // the one the repair left.
            EXPECT_EQ(tv::test::i32At(fileBytes(folder.file("2007年8月.edb")), 16), c.countAfter) << "records kept";
        }
        if (c.repaired) {
            EXPECT_NE(repaired.out.find("2007年8月.edb: repaired"), std::string::npos) << repaired.out;
            EXPECT_EQ(repaired.status, 0) << repaired.out;
            EXPECT_EQ(after.status, 0) << after.out;
            EXPECT_EQ(after.out, "");
        } else {
            // Nothing a repair may mend: the file is left as it was.
            EXPECT_EQ(repaired.status, 1);
            // This text is also part of "not repaired:", so the output may hold neither message.
            // These cases must end with the findings alone, without a repair being tried and
            // turned down.
            EXPECT_EQ(repaired.out.find("repaired:"), std::string::npos) << repaired.out;
            EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), before);
        }
    }
}

// An exact copy beside a repeat with other contents: the repeat is the user's to look at,
// and the repair takes nothing from a file that holds one.
TEST_F(CheckTest, RepairKeepsARepeatWithOtherContents) {
    // Record 3 equals record 1 and could be dropped by itself, but record 4 shares id 4 with
    // record 2 and differs in number and remark. That one difference must stop the repair of the
    // whole file.
    const Bytes mixed = matchLayout()
                            .record(3, playerCells(1))
                            .record(4, playerCells(2))
                            .record(3, playerCells(1))
                            .record(4, playerCells(5, "x"))
                            .nextRecordId(5)
                            .build();
    writeBytes(folder.file("2007年8月.edb"), mixed);
    const std::string findings =
        "2007年8月.edb: record 3: record id 3 again (first in record 1), a copy left by an interrupted purge\n"
        "2007年8月.edb: record 4: record id 4 again (first in record 2), with other contents\n";
    const ToolRun checked = run({"check"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, findings);
    const ToolRun repaired = run({"check", "--repair"});
    EXPECT_EQ(repaired.status, 1);
    // The refusal comes first and the findings follow unchanged, as nothing was mended.
    EXPECT_EQ(repaired.out, "2007年8月.edb: not repaired: records with a repeated id differ\n" + findings);
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), mixed);
}

TEST_F(CheckTest, CatalogueAndFilesAgainstEachOther) {
    // Record 2 names a match without a file, which brings no finding. Records 3 to 6 cannot name
    // one: a slash, an empty name, blanks only, and the catalogue's own name in other letter case.
    // SetUp's catalogue is overwritten here.
    folder.catalogue({"2007年8月", "没有文件", "a/b", "", "   ", "LiShiBiSai"});
    folder.match("2007年8月", {});
    folder.match("多余", {});
    // Not an .edb file, so the check has to pass over it, unlike the unlisted match file above.
    writeBytes(folder.file("notes.txt"), Bytes(3, 'x'));
    const ToolRun r = run({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "lishibisai.edb: record 3: \"a/b\" cannot name a file\n"
              "lishibisai.edb: record 4: \"\" cannot name a file\n"
              "lishibisai.edb: record 5: \"   \" cannot name a file\n"
              "lishibisai.edb: record 6: \"LiShiBiSai\" cannot name a file\n"
              "多余.edb: no catalogue record names this file\n");
    // Naming matches checks those only.
    const ToolRun one = run({"check", "2007年8月"});
    EXPECT_EQ(one.status, 0) << one.out;
}

TEST(CheckImage, CheckingNeverWrites) {
    Folder folder;
    folder.catalogue({"2007年8月"});
    const Bytes damaged = matchLayout().record(3, playerCells(1)).nextRecordId(4).trailing(Bytes(10, 7)).build();
    writeBytes(folder.file("2007年8月.edb"), damaged);
    // Calls the check directly to see the finding itself: it offers a repair of the length for the
    // 10 trailing bytes, yet the file must still be byte for byte the same afterwards.
    const std::vector<transfer::Finding> findings =
        transfer::checkFolder(store::realFileSystem(), folder.dir(), {gbkText("2007年8月")});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].repair, transfer::Finding::Repair::Length);
    EXPECT_EQ(fileBytes(folder.file("2007年8月.edb")), damaged);
}

}  // namespace
}  // namespace tv::test
