// Fault loops over the write paths: the 1st, 2nd, ... call of an operation fails (once,
// or as if the process stopped there) until a run meets no fault. Every failed run must
// report failure and leave a file that reopens as a valid database holding what it
// should; a run that completes must leave exactly the file a clean run leaves.
#include <algorithm>
#include <set>

#include "faulty_file_system.h"
#include "store_fixture.h"

namespace tv::store::test {
namespace {

namespace type = tv::test::type;
using Call = FaultyFileSystem::Call;
using Mode = FaultyFileSystem::Mode;

// What a failed run must leave behind: the file as it was; the records as they were or
// as the clean run leaves them, each id once (and no new repeat); the file as opening
// it repairs it.
enum class Kind { Keeps, Purges, Repairs };

struct FaultCase {
    const char* name;
    std::function<Bytes()> file;
    int cursor;  // record to stand on before the operation (0: operation opens itself)
    std::function<bool(RecordStore&, const Text& path)> operation;
    Kind kind;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Counted records keyed by their bytes.
std::multiset<Bytes> countedRecords(const std::string& path) {
    const FileView v = FileView::of(path);
    std::multiset<Bytes> out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(v.recordCount); ++i) out.insert(v.records.at(i));
    return out;
}

// The counted record ids that occur more than once, a deleted mark counting as its id.
std::set<std::int32_t> repeatedIds(const std::string& path) {
    std::set<std::int32_t> seen;
    std::set<std::int32_t> repeated;
    for (std::int32_t id : FileView::of(path).countedIds()) {
        if (!seen.insert(id < 0 ? -id : id).second) repeated.insert(id < 0 ? -id : id);
    }
    return repeated;
}

class FaultLoopTest : public StoreTest, public ::testing::WithParamInterface<std::tuple<FaultCase, Mode>> {
protected:
    // Runs the operation with the faulty file system armed at call `n`; returns whether
    // a fault was hit.
    bool runOnce(const FaultCase& c, long n, Mode mode, const Bytes& before, const Bytes& clean) {
        const std::string p = file("f.edb");
        tv::test::writeFileBytes(p, before);
        FaultyFileSystem fs;
        bool ok = false;
        int cursorBefore = 0;
        int cursorAfter = 0;
        {
            RecordStore s(fs);
            if (c.cursor > 0) {
                EXPECT_TRUE(s.openDatabase(Text(p), Text()));
                EXPECT_TRUE(s.goTo(c.cursor));
            }
            cursorBefore = s.recordNumber();
            fs.failCall(n, mode);
            ok = c.operation(s, Text(p));
            cursorAfter = s.recordNumber();
        }  // closing the store releases whatever a "stopped" run still held
        if (!fs.faultHit()) {
            EXPECT_TRUE(ok) << "a clean run must succeed";
            EXPECT_EQ(tv::test::readFileBytes(p), clean);
            return false;
        }
        if (ok) {
            // Only a lock release, or the look for and the removal of a purge's journal
            // that the file no longer points to, may fail without failing the work.
            EXPECT_TRUE(fs.failedCall() == Call::Unlock || fs.failedCall() == Call::Remove ||
                        fs.failedCall() == Call::SyncFolder || fs.failedCall() == Call::Exists)
                << "false success";
            EXPECT_EQ(tv::test::readFileBytes(p), clean);
            return true;
        }
        if (mode == Mode::FailOnce) {
            EXPECT_EQ(cursorAfter, cursorBefore) << "a failure moved the cursor";
        }
        if (mode == Mode::FailOnce && c.kind == Kind::Keeps) {
            EXPECT_EQ(tv::test::readFileBytes(p), before) << "a failure changed the file";
        }
        RecordStore check;
        EXPECT_TRUE(check.openDatabase(Text(p), Text())) << check.lastFailure();
        const FileView v = FileView::of(p);
        EXPECT_EQ(v.length, v.firstRecord + static_cast<std::int64_t>(v.recordCount) * v.recordLength);
        switch (c.kind) {
            case Kind::Keeps:
            case Kind::Repairs: {
                tv::test::writeFileBytes(file("ref.edb"), before);
                RecordStore reference;
                EXPECT_TRUE(reference.openDatabase(path("ref.edb"), Text()));  // repairs as the clean run does
                // A stop after the change was written, before it was known to be on the
                // disk, may leave it: the file as it was, or as the clean run leaves it.
                const Bytes now = tv::test::readFileBytes(p);
                if (mode == Mode::Crash && c.kind == Kind::Keeps && now == clean) break;
                EXPECT_EQ(now, tv::test::readFileBytes(file("ref.edb")));
                break;
            }
            case Kind::Purges: {
                tv::test::writeFileBytes(file("ref.edb"), before);
                const std::multiset<Bytes> original = countedRecords(file("ref.edb"));
                const std::multiset<Bytes> now = countedRecords(p);
                std::set<std::int32_t> liveNow;
                for (const Bytes& r : now) liveNow.insert(tv::test::i32At(r, 0));
                for (const Bytes& r : original) {
                    if (tv::test::i32At(r, 0) > 0) {
                        EXPECT_TRUE(liveNow.count(tv::test::i32At(r, 0)))
                            << "lost live record " << tv::test::i32At(r, 0);
                    }
                }
                for (const Bytes& r : now) EXPECT_GE(original.count(r), 1u) << "made-up record";
                // Every record once: either all of them, in some order, or what is left.
                tv::test::writeFileBytes(file("clean.edb"), clean);
                EXPECT_TRUE(now == original || now == countedRecords(file("clean.edb"))) << "records repeated or lost";
                const std::set<std::int32_t> repeatedBefore = repeatedIds(file("ref.edb"));
                const std::set<std::int32_t> repeatedNow = repeatedIds(p);
                EXPECT_TRUE(
                    std::includes(repeatedBefore.begin(), repeatedBefore.end(), repeatedNow.begin(), repeatedNow.end()))
                    << "a record id twice";
                EXPECT_EQ(v.nextRecordId, FileView::of(file("ref.edb")).nextRecordId);
                break;
            }
        }
        return true;
    }
};

TEST_P(FaultLoopTest, EveryFaultIsReportedAndLeavesAValidDatabase) {
    const auto& [c, mode] = GetParam();
    const Bytes before = c.file();
    // The file a clean run leaves.
    tv::test::writeFileBytes(file("f.edb"), before);
    {
        RecordStore s;
        if (c.cursor > 0) {
            ASSERT_TRUE(s.openDatabase(path("f.edb"), Text()));
            ASSERT_TRUE(s.goTo(c.cursor));
        }
        ASSERT_TRUE(c.operation(s, path("f.edb"))) << s.lastFailure();
    }
    const Bytes clean = tv::test::readFileBytes(file("f.edb"));
    long n = 1;
    for (; n < 200; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        if (!runOnce(c, n, mode, before, clean)) break;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(n, 2) << "the operation made hardly any calls";
    EXPECT_LT(n, 200);
}

Bytes bigRecords() {
    // 40004-byte records: batches of four, marks in three of them.
    DbFileBuilder b;
    b.field("n", type::kInteger).field("t", type::kText, 39996);
    const std::set<int> marked{2, 5, 6, 10};
    for (int r = 1; r <= 11; ++r) b.record(marked.count(r) ? -r : r, {std::int64_t{r}, std::string(20, 'a' + r)});
    return b.nextRecordId(12).build();
}

Bytes markedPlayers() {
    DbFileBuilder b = players(0);
    for (int r = 1; r <= 8; ++r)
        b.record(r % 3 == 0 ? -r : r, {std::int64_t{1000 + r}, true, false, false, false, false, "x"});
    return b.nextRecordId(9).build();
}

// What an interrupted purge of an earlier version left: records 4 and 6 moved forward
// over the marked record 3 and their old copies still counted, with a marked record
// among the leftovers; the copy of 6 was changed later.
Bytes purgeLeftovers() {
    DbFileBuilder b = players(0);
    const auto player = [&](int id, const std::string& remark) {
        b.record(id, {std::int64_t{1000 + id}, true, false, false, false, false, remark});
    };
    player(1, "a");
    player(2, "b");
    player(4, "d");
    player(6, "f");
    player(4, "d");
    b.record(-5, {std::int64_t{1005}});
    player(6, "f changed");
    player(7, "g");
    return b.nextRecordId(8).build();
}

Bytes shortFile() {
    Bytes bytes = players(4).recordCount(6).build();
    bytes.resize(bytes.size() - 20);  // 3 whole records and part of the fourth
    return bytes;
}

Bytes longFile() { return players(2).trailing(Bytes(70, 0xAB)).build(); }

bool openIt(RecordStore& s, const Text& p) { return s.openDatabase(p, Text("x")); }

const FaultCase kFaultCases[] = {
    {"AddRecord", [] { return players(3).build(); }, 2,
     [](RecordStore& s, const Text&) {
         return s.addRecord({Value{std::int32_t{99}}, Value{true}, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, Value{Text("new")}});
     },
     Kind::Keeps},
    {"AddRecordToEmpty", [] { return players(0).build(); }, 1,
     [](RecordStore& s, const Text&) { return s.addRecord({Value{std::int32_t{99}}}); }, Kind::Keeps},
    {"ModifyRecord", [] { return players(3).build(); }, 2,
     [](RecordStore& s, const Text&) {
         return s.modifyRecord({Value{3e9}, std::nullopt, Value{true}});
     },
     Kind::Keeps},
    {"DeleteRecord", [] { return players(3).build(); }, 2, [](RecordStore& s, const Text&) { return s.deleteRecord(); },
     Kind::Keeps},
    {"ModifyExpectedRecord", [] { return players(3).build(); }, 2,
     [](RecordStore& s, const Text&) { return s.modifyRecord({Value{std::int32_t{5}}}, 2); }, Kind::Keeps},
    {"DeleteExpectedRecord", [] { return players(3).build(); }, 3,
     [](RecordStore& s, const Text&) { return s.deleteRecord(3); }, Kind::Keeps},
    {"PurgeInBatches", bigRecords, 3, [](RecordStore& s, const Text&) { return s.purgeDeleted(); }, Kind::Purges},
    {"PurgeOneBatch", markedPlayers, 1, [](RecordStore& s, const Text&) { return s.purgeDeleted(); }, Kind::Purges},
    {"RemoveRepeatedRecords", purgeLeftovers, 1, [](RecordStore& s, const Text&) { return s.removeRepeatedRecords(); },
     Kind::Purges},
    {"OpenRepairingAShortFile", shortFile, 0, openIt, Kind::Repairs},
    {"OpenRepairingALongFile", longFile, 0, openIt, Kind::Repairs},
    {"OpenCleanFile", [] { return players(2).build(); }, 0, openIt, Kind::Repairs},
};

INSTANTIATE_TEST_SUITE_P(WritePaths, FaultLoopTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultCases),
                                            ::testing::Values(Mode::FailOnce, Mode::Crash)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Mode::Crash ? "Stopping" : "FailingOnce");
                         });

}  // namespace
}  // namespace tv::store::test
