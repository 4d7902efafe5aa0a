// The backups of the day: made once a day before the first change, the newest 30 days
// kept, and put back into the very file a running copy has open.
#include <gtest/gtest.h>

#include <filesystem>

#include "faulty_file_system.h"
#include "folder_fixture.h"
#include "lock_holder.h"
#include "player_values.h"
#include "safety/backups.h"
#include "safety/match_changes.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/table.h"
#include "store/templates.h"
#include "transfer/player_table.h"

namespace tv::test {
namespace {

using safety::BackupId;
using safety::Date;

// Day n from 2026-11-01 on (n up to 30).
Date day(int n) { return n < 30 ? Date{2026, 11, 1 + n} : Date{2026, 12, n - 29}; }

TEST(BackupNames, DatesAndSequencesReadBackOnlyWhenTheyAreReal) {
    struct Case {
        const char* text;
        std::optional<BackupId> id;
    };
    // The first backup of a day has sequence 1 and a name without a suffix. "-1" and "-02" are
    // therefore refused, which leaves each id a single spelling. Dates must exist: 2024 has a 29
    // February, 2025 has not.
    const std::vector<Case> cases = {
        {"2026-12-25", BackupId{{2026, 12, 25}, 1}},
        {"2026-12-25-2", BackupId{{2026, 12, 25}, 2}},
        {"2024-02-29", BackupId{{2024, 2, 29}, 1}},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-25-1", std::nullopt},
        {"2026-12-25-02", std::nullopt},
        {"2026-12-25-", std::nullopt},
        {"26-12-25", std::nullopt},
        {"2026-12-25x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(safety::parseBackupId(c.text), c.id);
        // A name that was accepted must be written back exactly as it was read.
        if (c.id) {
            EXPECT_EQ(c.id->text(), c.text);
        }
    }
}

class BackupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.catalogue({"赛"});
        folder.match("赛", {player(101, "10000", "甲")});
        auto opened = store.openTable(file(), gbkText("项目0"));
        ASSERT_TRUE(opened);
        table.emplace(*opened);
        // The restore test later adds and reads through the store itself, not through `table`, so
        // this table has to be the store's current one.
        table->makeCurrent();
    }
    std::string file() const { return folder.file("赛.edb"); }
    // Lists the folder afresh on each call, so it shows the backups now on the disk.
    std::vector<std::string> backupIds() {
        std::vector<std::string> ids;
        for (const safety::Backup& b : safety::BackupFolder(folder.dir()).list("赛")) ids.push_back(b.id.text());
        return ids;
    }
    // Adds a player as a step of `changes`, which is what brings the day's backup into play. A
    // direct addRecord() on the table would pass it by. True means that the whole step was done.
    bool add(std::uint32_t qq) {
        return changes.change(*table, {gbkText("赛"), file()}, gbkText("增加"),
                              [&] { return table->addRecord(wonRoundOne(qq)).ok(); }) == safety::StepStatus::Done;
    }
    Folder folder;
    Date today{2026, 11, 1};
    store::RecordStore store;
    std::optional<store::Table> table;
    // The date function reads `today` at the time of the call, so a test moves to the next day by
    // assigning to it. `folder` is declared earlier, since its path is needed here.
    safety::MatchChanges changes{store::realFileSystem(), folder.dir(), [this] { return today; },
                                 safety::TableShape{7, 1}};
};

TEST_F(BackupsTest, TheFirstChangeOfEachDayIsPrecededByOneCopyOfTheFile) {
    const Bytes original = fileBytes(file());
    ASSERT_TRUE(add(102));
    // The second change of the day must not make another copy, nor replace the first with a file
    // that already holds 102.
    ASSERT_TRUE(add(103));
    EXPECT_EQ(backupIds(), std::vector<std::string>{"2026-11-01"});
    EXPECT_EQ(fileBytes(folder.file("backups/赛.2026-11-01.edb")), original) << "the file before the day's changes";

    // The state after both changes of the first day. The next day's backup has to equal it,
    // without 104.
    const Bytes evening = fileBytes(file());
    today = Date{2026, 11, 2};
    ASSERT_TRUE(add(104));
    EXPECT_EQ(backupIds(), (std::vector<std::string>{"2026-11-01", "2026-11-02"}));
    EXPECT_EQ(fileBytes(folder.file("backups/赛.2026-11-02.edb")), evening);
}

TEST_F(BackupsTest, TheNewestThirtyDaysAreKept) {
    safety::BackupFolder backups(folder.dir());
    ASSERT_TRUE(backups.add("赛", day(0), store::matchTemplate()));
    // Two copies for one day show that the limit counts days: the list below holds 31 backups, yet
    // only 30 days, and nothing is removed.
    ASSERT_TRUE(backups.add("赛", day(0), store::matchTemplate()));  // a second one of that day
    // Another match's backups are not counted with these.
    ASSERT_TRUE(backups.add("赛二", day(0), store::matchTemplate()));
    for (int n = 1; n < 30; ++n) ASSERT_TRUE(backups.add("赛", day(n), store::matchTemplate()));
    EXPECT_EQ(backups.list("赛").size(), 31U);
    EXPECT_EQ(backups.list("赛").front().id.text(), "2026-11-01");

    // The 31st day pushes out the oldest one with both of its copies, so 32 backups become 30, one
    // for each remaining day.
    ASSERT_TRUE(backups.add("赛", day(30), store::matchTemplate()));
    const std::vector<safety::Backup> kept = backups.list("赛");
    ASSERT_EQ(kept.size(), 30U);
    EXPECT_EQ(kept.front().id.date, day(1));
    EXPECT_EQ(kept.back().id.date, (Date{2026, 12, 1}));
    // This backup is as old as the two just removed, but it belongs to a match with one day only
    // and stays.
    EXPECT_EQ(backups.list("赛二").size(), 1U);
}

TEST_F(BackupsTest, ARestoreGoesIntoTheFileARunningCopyHasOpen) {
    ASSERT_TRUE(add(102));  // backup 2026-11-01 holds 101 only
    const Bytes backup = fileBytes(folder.file("backups/赛.2026-11-01.edb"));
    Bytes replaced;
    // The callback receives the file's content as it was before the restore, which gives the
    // caller a chance to keep it. The test takes its old record counter from there.
    ASSERT_TRUE(safety::restoreInPlace(store::realFileSystem(), file(), backup, [&](const Bytes& current) {
        replaced = current;
        return store::IoStatus();
    }));
    // The store was opened before the restore and is not opened again, yet it sees the restored
    // players.
    EXPECT_EQ(*transfer::readPlayers(store), (std::vector<transfer::Player>{player(101, "10000", "甲")}));
    ASSERT_FALSE(replaced.empty());

    // The running copy goes on in the same file, and no record id is given twice.
    ASSERT_TRUE(store.addRecord(wonRoundOne(105)));
    // The next id as it stood just before the restore. The backup's own counter is lower, because
    // 102 was added after it was made. Taking that counter over would give 102's id to the next
    // player, so the higher one has to survive.
    const std::int32_t nextBefore = store::loadI32(replaced.data() + store::layout::kNextRecordIdOffset);
    EXPECT_LT(store::loadI32(backup.data() + store::layout::kNextRecordIdOffset), nextBefore);
    EXPECT_EQ(store.recordId(), nextBefore) << "no id given before the restore is given again";
    store::RecordStore other;
    ASSERT_TRUE(other.openDatabaseAt(file(), Text()));
    // 101 from the backup and 105 added after it. 102 went with the restore.
    EXPECT_EQ(transfer::readPlayers(other)->size(), 2U);
}

TEST_F(BackupsTest, ARestoreReachesTheDiskRecordsBeforeTheCountAndIsToldDoneOnlyAfter) {
    ASSERT_TRUE(add(102));
    const Bytes backup = fileBytes(folder.file("backups/赛.2026-11-01.edb"));
    using Call = store::FaultyFileSystem::Call;
    store::FaultyFileSystem fs;
    fs.recordCalls(true);
    ASSERT_TRUE(safety::restoreInPlace(fs, file(), backup, [](const Bytes&) { return store::IoStatus(); }));
    // The calls that change or keep the file's bytes, in order.
    std::vector<std::pair<Call, std::int64_t>> writes;
    // Other calls are left out, as they do not change the file or force it to the disk. Only a
    // write has an offset worth comparing, so the others get -1.
    for (const auto& call : fs.callLog()) {
        if (call.call == Call::Write || call.call == Call::Truncate || call.call == Call::Sync) {
            writes.emplace_back(call.call, call.call == Call::Write ? call.offset : -1);
        }
    }
    // The records behind the header are written and synced first, and only then the header at
    // offset 0 with the count. The last sync covers the header and the new file length. Swapping
    // the first two writes could leave a new count on the disk before its records.
    const std::vector<std::pair<Call, std::int64_t>> expected = {{Call::Write, store::layout::kFileHeaderSize},
                                                                 {Call::Sync, -1},
                                                                 {Call::Write, 0},
                                                                 {Call::Truncate, -1},
                                                                 {Call::Sync, -1}};
    EXPECT_EQ(writes, expected);

    // A sync that fails is a restore that failed.
    for (long n = 1; n <= static_cast<long>(fs.callLog().size()); ++n) {
        fs.recordCalls(false);
        fs.reset();
        fs.failCall(n);
        const store::IoStatus restored =
            safety::restoreInPlace(fs, file(), backup, [](const Bytes&) { return store::IoStatus(); });
        // Only passes in which the failing call was a sync are judged: the data may not have
        // reached the disk, so success must not be reported.
        if (fs.faultHit() && fs.failedCall() == Call::Sync) {
            EXPECT_FALSE(restored) << "call " << n;
        }
    }
}

TEST_F(BackupsTest, ARestoreIsRefusedWhileAnotherCopyHoldsALockAndForAFileOfOtherFields) {
    // The catalogue is a proper database too, but its fields are not those of a match, so it has
    // to be refused as content for one.
    const Bytes catalogue = fileBytes(folder.file("lishibisai.edb"));
    // A name the lock-holding child's command line carries on every system.
    folder.match("Final", {player(101, "10000", "甲")});
    const std::string file = folder.file("Final.edb");
    const Bytes before = fileBytes(file);
    EXPECT_EQ(
        safety::restoreInPlace(store::realFileSystem(), file, catalogue, [](const Bytes&) { return store::IoStatus(); })
            .error(),
        EINVAL);
    {
        ChildProcess holder = lockInChild(file, 0, 0);
        // Waits until the child reports that it is ready, so the restore does not run ahead of the
        // lock.
        ASSERT_TRUE(holder.waitReady());
        bool saved = false;
        const store::IoStatus refused =
            safety::restoreInPlace(store::realFileSystem(), file, store::matchTemplate(), [&](const Bytes&) {
                saved = true;
                return store::IoStatus();
            });
        EXPECT_TRUE(store::isBusy(refused));
        // The lock is noticed before the callback runs, so a refused restore does not make the
        // caller keep a copy for nothing.
        EXPECT_FALSE(saved);
    }
    // Neither the wrong fields nor the lock let a single byte of the file change.
    EXPECT_EQ(fileBytes(file), before);
}

}  // namespace
}  // namespace tv::test
