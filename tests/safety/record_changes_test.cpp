// Record-by-record steps of a match table: each kind of write taken back and done
// again, and refused whole when another copy changed one of its records since.
#include <gtest/gtest.h>

#include "folder_fixture.h"
#include "register/player_table.h"
#include "safety/record_changes.h"
#include "store/record_store.h"
#include "transfer/player_table.h"

namespace tv::test {
namespace {

using safety::StepStatus;

// Checks how a recorded write is reversed: recordWrite runs a write on a store and returns what it
// changed, and takeBack reverses such changes and returns its own, so a second takeBack does the
// write again. Each test starts from a known player list in the match file, opens it through one
// or two stores and compares what is read back. Two stores on one file stand for two running
// programs, and a change by the second must either stop the undo or outlive it.
const safety::TableShape kPlayerTable{7, 1};

// A copy of the program: its own store with the match open.
struct Copy {
    // A constructor cannot use gtest's ASSERT macros, which need a function returning void, so the
    // open is checked with EXPECT.
    explicit Copy(const std::string& file) { EXPECT_TRUE(store.openDatabaseAt(file, gbkText("项目0"))); }
    std::vector<transfer::Player> players() { return *transfer::readPlayers(store); }
    // Goes to the player of that QQ number.
    bool at(std::uint32_t qq) {
        // Starting from the first record makes the result independent of where the last write left
        // the store. A hit leaves the store on that player, ready for modifyRecord or
        // deleteRecord; callers chain with && so that a missing player fails the whole write.
        store.goFirst();
        return store.find([&] { return store.readField(1).asNumber() == static_cast<double>(qq); });
    }
    store::RecordStore store;
};

class RecordChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.catalogue({"赛"});
        folder.match("赛", start);
    }
    std::string file() const { return folder.file("赛.edb"); }
    Folder folder;
    const std::vector<transfer::Player> start = {player(101, "10000", "甲"), player(102, "11000", "乙"),
                                                 player(103, "00000", "丙")};
};

TEST_F(RecordChangesTest, EveryKindOfWriteIsTakenBackAndDoneAgain) {
    struct Case {
        const char* what;
        std::function<bool(Copy&)> write;
        std::vector<transfer::Player> after;
    };
    // The modify case changes the QQ number too, 102 to 222, so an undo cannot rely on the number
    // staying the same.
    const std::vector<Case> cases = {
        {"add",
         [](Copy& c) { return c.store.addRecord(reg::playerValues(player(104, "10000", "丁"))); },
         {start[0], start[1], start[2], player(104, "10000", "丁")}},
        {"modify",
         [](Copy& c) { return c.at(102) && c.store.modifyRecord(reg::playerValues(player(222, "11100", "改"))); },
         {start[0], player(222, "11100", "改"), start[2]}},
        {"delete",
         [](Copy& c) { return c.at(101) && c.store.deleteRecord() && c.store.purgeDeleted(); },
         {start[1], start[2]}},
        {"import",
         [](Copy& c) {
             return c.store.addRecord(reg::playerValues(player(201, "10000", ""))) &&
                    c.store.addRecord(reg::playerValues(player(202, "00000", "x")));
         },
         {start[0], start[1], start[2], player(201, "10000", ""), player(202, "00000", "x")}},
        {"marks from a list",
         [](Copy& c) {
             // An empty value leaves its field alone and the list may stop early: the third value
             // is round 2, so 101 goes from 10000 to 11000; the fourth is round 3, so 102 goes
             // from 11000 to 11100.
             return c.at(101) && c.store.modifyRecord({std::nullopt, std::nullopt, store::Value(true)}) && c.at(102) &&
                    c.store.modifyRecord({std::nullopt, std::nullopt, std::nullopt, store::Value(true)});
         },
         {player(101, "11000", "甲"), player(102, "11100", "乙"), start[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.match("赛", start);
        Copy copy(file());
        const safety::StepResult done = safety::recordWrite(copy.store, kPlayerTable, [&] { return c.write(copy); });
        ASSERT_EQ(done.status, StepStatus::Done);
        EXPECT_EQ(copy.players(), c.after);

        const safety::StepResult undone = safety::takeBack(copy.store, kPlayerTable, done.changes);
        ASSERT_EQ(undone.status, StepStatus::Done);
        std::vector<transfer::Player> back = copy.players();
        // A deleted player comes back at the end of the list.
        if (std::string(c.what) == "delete") std::rotate(back.rbegin(), back.rbegin() + 1, back.rend());
        // The order counts in this comparison. After the undone delete the list reads 102, 103,
        // 101; the rotation puts the last player first, giving 101, 102, 103.
        EXPECT_EQ(back, start);

        // Takes the changes of the undo, not those of the first write: a record that was put back
        // may sit elsewhere than before.
        const safety::StepResult redone = safety::takeBack(copy.store, kPlayerTable, undone.changes);
        ASSERT_EQ(redone.status, StepStatus::Done);
        EXPECT_EQ(copy.players(), c.after);
    }
}

TEST_F(RecordChangesTest, AStepAnotherCopyChangedIsRefusedWholeAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<bool(Copy&)> ours;
        std::function<bool(Copy&)> theirs;
    };
    const std::vector<Case> cases = {
        {"their remark on a player we marked",
         [](Copy& c) {
             // They touch 103 only. Undoing 101 alone would still be possible, which is the half
             // undo that must not happen.
             return c.at(101) && c.store.modifyRecord({std::nullopt, std::nullopt, store::Value(true)}) && c.at(103) &&
                    c.store.modifyRecord({std::nullopt, store::Value(true)});
         },
         [](Copy& c) {
             return c.at(103) && c.store.modifyRecord({std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, store::Value(gbkText("他改"))});
         }},
        {"they deleted a player we added",
         [](Copy& c) {
             return c.store.addRecord(reg::playerValues(player(104, "10000", ""))) &&
                    c.store.addRecord(reg::playerValues(player(105, "10000", "")));
         },
         [](Copy& c) { return c.at(105) && c.store.deleteRecord() && c.store.purgeDeleted(); }},
        {"they added the QQ number of the player we deleted",
         [](Copy& c) { return c.at(102) && c.store.deleteRecord() && c.store.purgeDeleted(); },
         [](Copy& c) { return c.store.addRecord(reg::playerValues(player(102, "00000", "新"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.match("赛", start);
        Copy ours(file());
        Copy theirs(file());
        const safety::StepResult done = safety::recordWrite(ours.store, kPlayerTable, [&] { return c.ours(ours); });
        ASSERT_EQ(done.status, StepStatus::Done);
        ASSERT_TRUE(c.theirs(theirs));
        const std::vector<transfer::Player> before = theirs.players();
        // Read after their write, so the comparison shows that the refused undo itself wrote
        // nothing.
        const Bytes bytes = fileBytes(file());

        const safety::StepResult undone = safety::takeBack(ours.store, kPlayerTable, done.changes);
        EXPECT_EQ(undone.status, StepStatus::Changed);
        EXPECT_TRUE(undone.changes.empty());
        EXPECT_EQ(fileBytes(file()), bytes) << "nothing half undone";
        EXPECT_EQ(theirs.players(), before);
    }
}

TEST_F(RecordChangesTest, AnotherCopysWriteMeanwhileIsNoPartOfTheStep) {
    Copy ours(file());
    Copy theirs(file());
    // Their add waits for our lock of the whole file, then goes through.
    const safety::StepResult done = safety::recordWrite(ours.store, kPlayerTable, [&] {
        EXPECT_FALSE(theirs.store.addRecord(reg::playerValues(player(900, "10000", ""))));
        // Busy tells a file held by our lock from a write that failed for another reason.
        EXPECT_TRUE(theirs.store.lastFailureWasBusy());
        return ours.at(103) && ours.store.modifyRecord({std::nullopt, store::Value(true)});
    });
    ASSERT_EQ(done.status, StepStatus::Done);
    ASSERT_TRUE(theirs.store.addRecord(reg::playerValues(player(900, "10000", ""))));
    // Only our change of 103 may be listed. An entry with both a before and an after is a change
    // to a record that existed already.
    ASSERT_EQ(done.changes.size(), 1U);
    ASSERT_TRUE(done.changes[0].before && done.changes[0].after);

    ASSERT_EQ(safety::takeBack(ours.store, kPlayerTable, done.changes).status, StepStatus::Done);
    // 103 is back at 00000 and their 900 stays, behind the three players of the start.
    EXPECT_EQ(ours.players(), (std::vector<transfer::Player>{start[0], start[1], start[2], player(900, "10000", "")}));
}

}  // namespace
}  // namespace tv::test
