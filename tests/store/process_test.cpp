// Two real processes on one file: a child of the test process holds locks, finds or
// adds records while the parent's store works on the same file.
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "store/file_system.h"
#include "store_fixture.h"

namespace tv::store::test {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

using tv::test::ChildChannel;
using tv::test::ChildProcess;
using Args = std::vector<std::string>;

// Bodies of the children. Each child opens the file itself (a forked child would
// otherwise share its parent's open files, and with them their locks).

// Locks the region on the real file system and holds it for args[3] ms (or, when
// negative, until released).
const bool lockRegionRegistered = tv::test::registerChildBody("lockRegion", [](const Args& a, ChildChannel& channel) {
    auto file = realFileSystem().openExisting(a[0]);
    const bool locked = file && (*file)->lock(std::stoll(a[1]), std::stoll(a[2])).ok();
    channel.ready(locked);
    channel.awaitRelease(std::stoi(a[3]));
    return 0;  // ending closes the file and drops the lock
});

// Stands in a find on record 2 with a store of its own until released.
const bool findOnTwoRegistered =
    tv::test::registerChildBody("findOnRecordTwo", [](const Args& a, ChildChannel& channel) {
        RecordStore s;
        if (!s.openDatabase(Text(a[0]), Text())) return 1;
        s.goFirst();
        const bool found = s.find([&] {
            if (s.recordNumber() < 2) return false;
            channel.ready(true);
            channel.awaitRelease();
            return true;
        });
        return found ? 0 : 2;
    });

// Adds args[2] records of QQ number args[1] * 100000 + i, retrying whatever fails.
const bool adderRegistered = tv::test::registerChildBody("addRecords", [](const Args& a, ChildChannel& channel) {
    const int which = std::stoi(a[1]);
    const int count = std::stoi(a[2]);
    RecordStore s;
    int tries = 0;
    while (!s.openDatabase(Text(a[0]), Text())) {  // the other one may be opening it
        if (++tries == 1000) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    channel.ready(true);
    for (int i = 0; i < count;) {
        if (s.addRecord({Value{std::int32_t{which * 100000 + i}}})) {
            ++i;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50 + (i * 37) % 400));
        }
    }
    return 0;
});

// A child that locks the region itself and holds it for `holdMs` (or until released).
ChildProcess lockInChild(const std::string& path, std::int64_t start, std::int64_t length, int holdMs = -1) {
    return ChildProcess("lockRegion", {path, std::to_string(start), std::to_string(length), std::to_string(holdMs)});
}

class ProcessTest : public StoreTest {
protected:
    void SetUp() override { openBuilt(store, players(3)); }
};

// The child's own store stands in a find on record 2: it holds the count word and the
// lock of record 2, and nothing else.
TEST_F(ProcessTest, FindInAnotherProcessBlocksAddingAndItsRecordOnly) {
    const std::string p = file("t.edb");
    ASSERT_TRUE(store.goTo(2));
    RecordStore onThree;
    ASSERT_TRUE(onThree.openDatabase(Text(p), Text()));
    ASSERT_TRUE(onThree.goTo(3));
    ChildProcess child("findOnRecordTwo", {p});
    ASSERT_TRUE(child.waitReady());
    const Bytes before = tv::test::readFileBytes(p);
    const auto start = Clock::now();
    EXPECT_FALSE(store.addRecord({Value{std::int32_t{5}}}));
    EXPECT_FALSE(store.find([] { return true; }));
    EXPECT_FALSE(store.modifyRecord({Value{std::int32_t{5}}}));
    EXPECT_FALSE(store.deleteRecord());
    EXPECT_FALSE(store.purgeDeleted());
    EXPECT_LT(msSince(start), 500);
    EXPECT_EQ(tv::test::readFileBytes(p), before);
    EXPECT_TRUE(onThree.modifyRecord({Value{std::int32_t{5}}}));
    EXPECT_EQ(child.finish(), 0);
    EXPECT_TRUE(store.addRecord({}));
}

TEST_F(ProcessTest, RecordLockFailsChangesOfThatRecordAtOnce) {
    const std::string p = file("t.edb");
    ChildProcess child = lockInChild(p, 620 + 63, 1);  // first byte of record 2
    ASSERT_TRUE(child.waitReady());
    ASSERT_TRUE(store.goTo(2));
    const auto start = Clock::now();
    EXPECT_FALSE(store.modifyRecord({Value{std::int32_t{5}}}));
    EXPECT_FALSE(store.deleteRecord());
    EXPECT_LT(msSince(start), 500);
    ASSERT_TRUE(store.goTo(3));
    EXPECT_TRUE(store.modifyRecord({Value{std::int32_t{5}}}));
    EXPECT_TRUE(store.deleteRecord());
    EXPECT_TRUE(store.addRecord({}));
    const FileView v = FileView::of(p);
    EXPECT_EQ(v.countedIds(), (std::vector<std::int32_t>{1, 2, -3, 4}));
    EXPECT_EQ(tv::test::i32At(v.records[1], 4), 1002);
}

// find takes each record's first byte before reading it: the records in front of the
// held one are tested, the scan fails at the held one and the cursor goes back.
TEST_F(ProcessTest, FindFailsAtARecordAnotherProcessHolds) {
    const std::string p = file("t.edb");
    ChildProcess child = lockInChild(p, 620 + 63, 1);  // first byte of record 2
    ASSERT_TRUE(child.waitReady());
    ASSERT_TRUE(store.goTo(1));
    std::vector<int> tested;
    const auto start = Clock::now();
    EXPECT_FALSE(store.find([&] {
        tested.push_back(store.recordNumber());
        return false;
    }));
    EXPECT_LT(msSince(start), 500);
    EXPECT_EQ(tested, (std::vector<int>{1}));
    EXPECT_TRUE(store.lastFindFailed());
    EXPECT_TRUE(store.lastFailureWasBusy());
    EXPECT_EQ(store.recordNumber(), 1);
    // A hit in front of it, and a scan from behind it, are not held up.
    EXPECT_TRUE(store.find([&] { return intField(store, 1) == 1001; }));
    ASSERT_TRUE(store.goTo(3));
    EXPECT_FALSE(store.find([] { return false; }));
    EXPECT_FALSE(store.lastFindFailed());
    EXPECT_EQ(child.finish(), 0);
    ASSERT_TRUE(store.goTo(1));
    EXPECT_TRUE(store.find([&] { return intField(store, 1) == 1002; }));
    EXPECT_EQ(store.recordNumber(), 2);
}

TEST_F(ProcessTest, CountWordHeldFailsAddAtOnce) {
    const std::string p = file("t.edb");
    ChildProcess child = lockInChild(p, 16, 1);
    ASSERT_TRUE(child.waitReady());
    const Bytes before = tv::test::readFileBytes(p);
    const auto start = Clock::now();
    EXPECT_FALSE(store.addRecord({Value{std::int32_t{5}}}));
    EXPECT_FALSE(store.find([] { return true; }));
    EXPECT_LT(msSince(start), 500);
    EXPECT_EQ(tv::test::readFileBytes(p), before);
    EXPECT_EQ(store.recordNumber(), 1);
}

TEST_F(ProcessTest, CountReadWaitsForAShortHold) {
    ChildProcess child = lockInChild(file("t.edb"), 16, 1, 500);
    ASSERT_TRUE(child.waitReady());
    const auto start = Clock::now();
    EXPECT_EQ(store.recordCount(), 3);
    const long waited = msSince(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 1800);
}

TEST_F(ProcessTest, CountReadGivesUpNear2000Ms) {
    ChildProcess child = lockInChild(file("t.edb"), 16, 1, 3000);
    ASSERT_TRUE(child.waitReady());
    const auto start = Clock::now();
    EXPECT_EQ(store.recordCount(), 0);
    const long waited = msSince(start);
    EXPECT_GE(waited, 1800);
    EXPECT_LE(waited, 3500);
}

TEST_F(ProcessTest, WholeFileLockFailsOpenAtOnce) {
    players(2).writeTo(file("w.edb"));
    ChildProcess child = lockInChild(file("w.edb"), 0, 0);
    ASSERT_TRUE(child.waitReady());
    RecordStore other;
    const auto start = Clock::now();
    EXPECT_FALSE(other.openDatabase(path("w.edb"), Text()));
    EXPECT_LT(msSince(start), 500);
    EXPECT_EQ(other.recordCount(), 0);
    EXPECT_EQ(child.finish(), 0);
    EXPECT_TRUE(other.openDatabase(path("w.edb"), Text()));
}

TEST_F(ProcessTest, TwoProcessesAddingConcurrentlyLoseNothing) {
    constexpr int kEach = 1000;
    const std::string p = file("t.edb");
    ChildProcess first("addRecords", {p, "1", std::to_string(kEach)});
    ChildProcess second("addRecords", {p, "2", std::to_string(kEach)});
    ASSERT_TRUE(first.waitReady());
    ASSERT_TRUE(second.waitReady());
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);

    RecordStore check;
    ASSERT_TRUE(check.openDatabase(path("t.edb"), Text("check"))) << check.lastFailure();  // a valid file
    EXPECT_EQ(check.recordCount(), 3 + 2 * kEach);
    const FileView v = FileView::of(p);
    EXPECT_EQ(v.length, 620 + 63 * static_cast<std::int64_t>(3 + 2 * kEach));
    const std::vector<std::int32_t> ids = v.countedIds();
    EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(v.nextRecordId, 4 + 2 * kEach);
    std::set<std::int32_t> values;
    for (std::size_t i = 3; i < v.records.size(); ++i) values.insert(tv::test::i32At(v.records[i], 4));
    for (int which : {1, 2}) {
        for (int i = 0; i < kEach; ++i) EXPECT_TRUE(values.count(which * 100000 + i)) << which << ":" << i;
    }
}

}  // namespace
}  // namespace tv::store::test
