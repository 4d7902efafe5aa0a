// The byte-range locks: the exact regions each operation holds, counted nesting, the
// fail-at-once rule and the bounded wait of the count read, all within one process
// (open-file-description locks of two opens of one file see each other).
#include <set>

#include "faulty_file_system.h"
#include "lock_table.h"
#include "os_calls.h"
#include "store/file_system.h"
#include "store_fixture.h"

namespace tv::store::test {
namespace {

using tv::test::lockedElsewhere;

class LockTest : public StoreTest {};

TEST_F(LockTest, InnerUnlockKeepsTheWholeFileLockAndOuterUnlockKeepsInnerBytes) {
    players(3).writeTo(file("l.edb"));
    auto f = realFileSystem().openExisting(file("l.edb"));
    ASSERT_TRUE(f);
    LockTable table(**f);
    ASSERT_EQ(table.lockWhole().error(), 0);
    ASSERT_EQ(table.lockByte(16).error(), 0);
    ASSERT_EQ(table.lockByte(16).error(), 0);
    EXPECT_EQ(table.unlockByte(16).error(), 0);
    EXPECT_EQ(table.unlockByte(16).error(), 0);
    EXPECT_TRUE(lockedElsewhere(file("l.edb"), 16));  // no hole punched in the whole lock
    EXPECT_TRUE(lockedElsewhere(file("l.edb"), 0, 0));

    ASSERT_EQ(table.lockByte(683).error(), 0);
    ASSERT_EQ(table.lockByte(16).error(), 0);
    EXPECT_EQ(table.unlockWhole().error(), 0);
    EXPECT_TRUE(lockedElsewhere(file("l.edb"), 16));
    EXPECT_TRUE(lockedElsewhere(file("l.edb"), 683));
    EXPECT_FALSE(lockedElsewhere(file("l.edb"), 0, 16));
    EXPECT_FALSE(lockedElsewhere(file("l.edb"), 17, 683 - 17));
    EXPECT_FALSE(lockedElsewhere(file("l.edb"), 684, 0));
    EXPECT_EQ(table.unlockByte(683).error(), 0);
    EXPECT_EQ(table.unlockByte(16).error(), 0);
    EXPECT_FALSE(lockedElsewhere(file("l.edb"), 0, 0));
}

// Each operation, stopped at one of its calls, holds exactly the listed regions.
struct RegionCase {
    const char* name;
    FaultyFileSystem::Call at;  // the first call of this kind after the set-up
    std::function<void(RecordStore&)> operation;
    std::vector<std::pair<std::int64_t, std::int64_t>> locked;
    std::vector<std::pair<std::int64_t, std::int64_t>> free;
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int64_t kRecord2 = 620 + 63;  // first byte of record 2
constexpr std::int64_t kNewSlot = 620 + 3 * 63;

class RegionTest : public StoreTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionTest, OperationLocksExactlyItsRegions) {
    const RegionCase& c = GetParam();
    players(3).writeTo(file("r.edb"));
    FaultyFileSystem fs;
    RecordStore s(fs);
    ASSERT_TRUE(s.openDatabase(path("r.edb"), Text()));
    ASSERT_TRUE(s.goTo(2));
    bool probed = false;
    fs.beforeCall = [&](FaultyFileSystem::Call call) {
        if (call != c.at || probed) return;
        probed = true;
        for (const auto& [start, length] : c.locked)
            EXPECT_TRUE(lockedElsewhere(file("r.edb"), start, length)) << start;
        for (const auto& [start, length] : c.free) EXPECT_FALSE(lockedElsewhere(file("r.edb"), start, length)) << start;
    };
    c.operation(s);
    fs.beforeCall = nullptr;
    EXPECT_TRUE(probed);
    EXPECT_FALSE(lockedElsewhere(file("r.edb"), 0, 0));  // everything released afterwards
}

using Call = FaultyFileSystem::Call;
const RegionCase kRegionCases[] = {
    {"RecordCount", Call::Read, [](RecordStore& s) { EXPECT_EQ(s.recordCount(), 3); }, {{16, 1}}, {{0, 16}, {17, 0}}},
    {"AddRecord",
     Call::Write,
     [](RecordStore& s) { EXPECT_TRUE(s.addRecord({})); },
     {{16, 1}, {kNewSlot, 1}},
     {{0, 16}, {17, kNewSlot - 17}, {kNewSlot + 1, 0}}},
    {"ModifyRecord",
     Call::Write,
     [](RecordStore& s) { EXPECT_TRUE(s.modifyRecord({Value{std::int32_t{5}}})); },
     {{kRecord2, 1}},
     {{0, kRecord2}, {kRecord2 + 1, 0}}},
    {"DeleteRecord",
     Call::Write,
     [](RecordStore& s) { EXPECT_TRUE(s.deleteRecord()); },
     {{kRecord2, 1}},
     {{0, kRecord2}, {kRecord2 + 1, 0}}},
    {"PurgeDeleted",
     Call::Read,
     [](RecordStore& s) { EXPECT_TRUE(s.purgeDeleted()); },
     {{0, 1}, {16, 1}, {kRecord2, 1}, {1000000, 1}},
     {}},
    {"Find",
     Call::Read,
     [](RecordStore& s) { EXPECT_FALSE(s.find([] { return false; })); },
     {{16, 1}},
     {{0, 16}, {17, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Operations, RegionTest, ::testing::ValuesIn(kRegionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockTest, OpenHoldsTheWholeFileWhileReading) {
    players(3).writeTo(file("o.edb"));
    FaultyFileSystem fs;
    RecordStore s(fs);
    int probes = 0;
    fs.beforeCall = [&](Call call) {
        if (call == Call::Read) {
            ++probes;
            EXPECT_TRUE(lockedElsewhere(file("o.edb"), 0, 1));
            EXPECT_TRUE(lockedElsewhere(file("o.edb"), 1 << 30, 1));
        }
    };
    ASSERT_TRUE(s.openDatabase(path("o.edb"), Text()));
    fs.beforeCall = nullptr;
    EXPECT_GE(probes, 3);  // header, field count, descriptors
    EXPECT_FALSE(lockedElsewhere(file("o.edb"), 0, 0));
}

TEST_F(LockTest, FindHoldsTheCountAndTheRecordUnderTest) {
    openBuilt(store, players(3));
    store.goTo(1);
    std::vector<int> seen;
    EXPECT_FALSE(store.find([&] {
        const std::int64_t record = 620 + 63 * (store.recordNumber() - 1);
        EXPECT_TRUE(lockedElsewhere(file("t.edb"), 16));
        EXPECT_TRUE(lockedElsewhere(file("t.edb"), record));
        EXPECT_FALSE(lockedElsewhere(file("t.edb"), record + 1, 62));
        EXPECT_FALSE(lockedElsewhere(file("t.edb"), 17, record - 17));
        seen.push_back(store.recordNumber());
        return false;
    }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(lockedElsewhere(file("t.edb"), 0, 0));
}

TEST_F(LockTest, NestedOperationsInsideFindCountTheirLocks) {
    DbFileBuilder b = players(3);
    b.record(-4, {std::int64_t{1004}});
    openBuilt(store, b);
    store.goTo(1);
    int calls = 0;
    EXPECT_TRUE(store.find([&] {
        if (++calls == 1) {
            // The count word and record 1 are held by find; purging takes the whole file
            // and must leave both held when it lets go.
            EXPECT_TRUE(store.purgeDeleted());
            EXPECT_TRUE(lockedElsewhere(file("t.edb"), 16));
            EXPECT_TRUE(lockedElsewhere(file("t.edb"), 620));
            EXPECT_FALSE(lockedElsewhere(file("t.edb"), 0, 16));
            EXPECT_FALSE(lockedElsewhere(file("t.edb"), 621, 0));
            EXPECT_TRUE(store.addRecord({Value{std::int32_t{1005}}}));  // count word taken twice
            EXPECT_TRUE(lockedElsewhere(file("t.edb"), 16));
            return false;
        }
        return calls == 2;
    }));
    EXPECT_FALSE(lockedElsewhere(file("t.edb"), 0, 0));
    // Id 4 was the purged record's: the new one gets 5.
    EXPECT_EQ(FileView::of(file("t.edb")).countedIds(), (std::vector<std::int32_t>{1, 2, 3, 5}));
}

TEST_F(LockTest, TwoOpensInOneProcessSeeEachOthersLocks) {
    openBuilt(store, players(3));
    std::filesystem::create_hard_link(tv::test::utf8Path(file("t.edb")), tv::test::utf8Path(file("alias.edb")));
    RecordStore other;  // on record 2, which find is testing
    ASSERT_TRUE(other.openDatabase(path("alias.edb"), Text()));
    ASSERT_TRUE(other.goTo(2));
    RecordStore onThree;
    ASSERT_TRUE(onThree.openDatabase(path("alias.edb"), Text()));
    ASSERT_TRUE(onThree.goTo(3));
    store.goTo(2);
    EXPECT_TRUE(store.find([&] {
        EXPECT_FALSE(other.addRecord({}));  // count word held by find
        EXPECT_FALSE(other.find([] { return true; }));
        EXPECT_FALSE(other.modifyRecord({Value{std::int32_t{5}}}));
        EXPECT_FALSE(other.deleteRecord());
        EXPECT_FALSE(other.purgeDeleted());
        EXPECT_TRUE(onThree.modifyRecord({Value{std::int32_t{5}}}));  // record 3 is free
        EXPECT_TRUE(onThree.deleteRecord());
        // Opening and closing the file elsewhere in the process drops nothing.
        RecordStore third;
        EXPECT_FALSE(third.openDatabase(path("t.edb"), Text()));
        EXPECT_TRUE(lockedElsewhere(file("t.edb"), 16));
        EXPECT_TRUE(lockedElsewhere(file("t.edb"), 620 + 63));
        return true;
    }));
    EXPECT_TRUE(other.addRecord({}));
    EXPECT_EQ(store.recordCount(), 4);
}

// A clock that only moves when the store sleeps, so the 2000 ms wait takes no time.
class VirtualClockFileSystem : public FaultyFileSystem {
public:
    std::chrono::steady_clock::time_point now() override { return start_ + elapsed; }
    void sleepFor(std::chrono::milliseconds duration) override {
        elapsed += duration;
        pauses.push_back(duration);
    }
    std::chrono::milliseconds elapsed{0};
    std::vector<std::chrono::milliseconds> pauses;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST_F(LockTest, CountReadWaitsUpTo2000MsInPausesOf20To39) {
    players(3).writeTo(file("w.edb"));
    VirtualClockFileSystem fs;
    RecordStore s(fs);
    ASSERT_TRUE(s.openDatabase(path("w.edb"), Text()));

    fs.reportBusy(5);
    EXPECT_EQ(s.recordCount(), 3);
    EXPECT_EQ(fs.pauses.size(), 5u);

    fs.pauses.clear();
    fs.elapsed = {};
    fs.reportBusy(1 << 30);
    EXPECT_EQ(s.recordCount(), 0);
    EXPECT_GE(fs.elapsed.count(), 2000);
    EXPECT_LT(fs.elapsed.count(), 2040);
    for (const auto pause : fs.pauses) {
        EXPECT_GE(pause.count(), 20);
        EXPECT_LE(pause.count(), 39);
    }
    std::set<long> distinct;
    for (const auto pause : fs.pauses) distinct.insert(pause.count());
    EXPECT_GT(distinct.size(), 5u);  // the pauses vary

    // skip and goTo wait the same way and fail without moving the cursor.
    fs.reportBusy(0);
    ASSERT_TRUE(s.goTo(2));
    fs.reportBusy(1 << 30);
    fs.elapsed = {};
    EXPECT_FALSE(s.skip());
    EXPECT_GE(fs.elapsed.count(), 2000);
    EXPECT_FALSE(s.goTo(3));
    EXPECT_EQ(s.recordNumber(), 2);
    fs.reportBusy(3);
    EXPECT_TRUE(s.skip());
    EXPECT_EQ(s.recordNumber(), 3);
}

// The user's actions wait for a lock held elsewhere as the count read does; anything
// else that makes them fail, or a find that only misses, ends the wait at once.
TEST_F(LockTest, BusyRetryWaitsOnlyForLocksAndUpTo2000Ms) {
    players(3).writeTo(file("b.edb"));
    VirtualClockFileSystem fs;
    RecordStore s(fs);
    EXPECT_EQ(&s.fileSystem(), &fs);
    ASSERT_TRUE(s.openDatabase(path("b.edb"), Text()));
    ASSERT_TRUE(s.goTo(2));
    int runs = 0;
    const auto deleting = [&] {
        ++runs;
        return s.deleteRecord();
    };

    fs.reportBusy(3);
    EXPECT_TRUE(s.withBusyRetry(deleting));
    EXPECT_EQ(runs, 4);
    ASSERT_EQ(fs.pauses.size(), 3u);
    for (const auto pause : fs.pauses) {
        EXPECT_GE(pause.count(), 20);
        EXPECT_LE(pause.count(), 39);
    }

    runs = 0;
    fs.pauses.clear();
    fs.elapsed = {};
    fs.reportBusy(1 << 30);
    EXPECT_FALSE(s.withBusyRetry(deleting));
    EXPECT_TRUE(s.lastFailureWasBusy());
    EXPECT_GE(fs.elapsed.count(), 2000);
    EXPECT_LT(fs.elapsed.count(), 2040);
    EXPECT_EQ(runs, static_cast<int>(fs.pauses.size()) + 1);

    // A find that misses, or a failure that is not a lock held elsewhere, right after a
    // busy failure: no wait.
    fs.reportBusy(0);
    fs.pauses.clear();
    runs = 0;
    EXPECT_FALSE(s.withBusyRetry([&] {
        ++runs;
        return s.find([] { return false; });
    }));
    EXPECT_EQ(runs, 1);
    runs = 0;
    EXPECT_FALSE(s.withBusyRetry([&] {
        ++runs;
        return s.addRecord({Value{Text("not a number")}});
    }));
    EXPECT_FALSE(s.lastFailureWasBusy());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(fs.pauses.empty());
    EXPECT_EQ(s.recordNumber(), 2);

    // A busy failure followed by another kind ends the wait at the second.
    fs.reportBusy(1);
    runs = 0;
    EXPECT_FALSE(s.withBusyRetry([&] {
        ++runs;
        return runs == 1 ? s.deleteRecord() : s.addRecord({Value{Text("x")}});
    }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(fs.pauses.size(), 1u);
    EXPECT_EQ(FileView::of(file("b.edb")).countedIds(), (std::vector<std::int32_t>{1, -2, 3}));
}

TEST_F(LockTest, EveryOtherLockFailsAtOnce) {
    players(3).writeTo(file("f.edb"));
    const std::pair<const char*, std::function<bool(RecordStore&)>> operations[] = {
        {"addRecord", [](RecordStore& s) { return s.addRecord({}); }},
        {"modifyRecord", [](RecordStore& s) { return s.modifyRecord({}); }},
        {"deleteRecord", [](RecordStore& s) { return s.deleteRecord(); }},
        {"purgeDeleted", [](RecordStore& s) { return s.purgeDeleted(); }},
        {"find", [](RecordStore& s) { return s.find([] { return true; }); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        VirtualClockFileSystem fs;
        RecordStore s(fs);
        ASSERT_TRUE(s.openDatabase(path("f.edb"), Text()));
        ASSERT_TRUE(s.goTo(2));
        fs.reportBusy(1);
        EXPECT_FALSE(operation(s));
        EXPECT_TRUE(fs.pauses.empty());
        EXPECT_EQ(s.recordNumber(), 2);
        EXPECT_TRUE(operation(s));  // the next attempt gets the lock
    }
    VirtualClockFileSystem fs;
    RecordStore s(fs);
    fs.reportBusy(1);
    EXPECT_FALSE(s.openDatabase(path("f.edb"), Text()));
    EXPECT_TRUE(fs.pauses.empty());
    // Each operation did its work once: record 4 added, record 2 marked and purged.
    EXPECT_EQ(FileView::of(file("f.edb")).countedIds(), (std::vector<std::int32_t>{1, 3, 4}));
}

}  // namespace
}  // namespace tv::store::test
