// Two real processes on one file. Each child opens the file after the fork (a child
// shares its parent's open files, and with them their locks).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "store_fixture.h"

namespace tv::store::test {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A child process with a pipe to say it is ready and one on which it waits to end.
class Child {
public:
    template <typename Body>
    explicit Child(Body body) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int status = body(ready[1], release[0]);
            std::_Exit(status);
        }
        ::close(ready[1]);
        ::close(release[0]);
        ready_ = ready[0];
        release_ = release[1];
    }
    ~Child() { finish(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the child's ready byte; true when it reported success.
    bool waitReady() {
        char c = 0;
        return ::read(ready_, &c, 1) == 1 && c == 'y';
    }
    // Lets the child end and returns its exit status.
    int finish() {
        if (pid_ <= 0) return status_;
        ::close(release_);
        ::close(ready_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return status_;
    }

    static void say(int fd, bool ok) {
        const char c = ok ? 'y' : 'n';
        (void)!::write(fd, &c, 1);
    }
    // Blocks until the parent lets go, or for at most `ms` when it is not negative.
    static void await(int fd, int ms = -1) {
        pollfd p{fd, POLLIN, 0};
        (void)::poll(&p, 1, ms);
    }

private:
    pid_t pid_ = 0;
    int ready_ = -1;
    int release_ = -1;
    int status_ = 0;
};

// A child that locks the region itself and holds it for `holdMs` (or until released).
Child lockInChild(const std::string& path, std::int64_t start, std::int64_t length, int holdMs = -1) {
    return Child([=](int ready, int release) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
        Child::say(ready, locked);
        Child::await(release, holdMs);
        return 0;  // exiting closes the file and drops the lock
    });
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
    Child child([&](int ready, int release) {
        RecordStore s;
        if (!s.openDatabase(Text(p), Text())) return 1;
        s.goFirst();
        const bool found = s.find([&] {
            if (s.recordNumber() < 2) return false;
            Child::say(ready, true);
            Child::await(release);
            return true;
        });
        return found ? 0 : 2;
    });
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
    Child child = lockInChild(p, 620 + 63, 1);  // first byte of record 2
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
    Child child = lockInChild(p, 620 + 63, 1);  // first byte of record 2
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
    Child child = lockInChild(p, 16, 1);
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
    Child child = lockInChild(file("t.edb"), 16, 1, 500);
    ASSERT_TRUE(child.waitReady());
    const auto start = Clock::now();
    EXPECT_EQ(store.recordCount(), 3);
    const long waited = msSince(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 1800);
}

TEST_F(ProcessTest, CountReadGivesUpNear2000Ms) {
    Child child = lockInChild(file("t.edb"), 16, 1, 3000);
    ASSERT_TRUE(child.waitReady());
    const auto start = Clock::now();
    EXPECT_EQ(store.recordCount(), 0);
    const long waited = msSince(start);
    EXPECT_GE(waited, 1800);
    EXPECT_LE(waited, 3500);
}

TEST_F(ProcessTest, WholeFileLockFailsOpenAtOnce) {
    players(2).writeTo(file("w.edb"));
    Child child = lockInChild(file("w.edb"), 0, 0);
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
    auto adder = [&](int which) {
        return [=](int ready, int release) {
            (void)release;
            RecordStore s;
            int tries = 0;
            while (!s.openDatabase(Text(p), Text())) {  // the other one may be opening it
                if (++tries == 1000) return 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            Child::say(ready, true);
            for (int i = 0; i < kEach;) {
                if (s.addRecord({Value{std::int32_t{which * 100000 + i}}})) {
                    ++i;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(50 + (i * 37) % 400));
                }
            }
            return 0;
        };
    };
    Child first(adder(1));
    Child second(adder(2));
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
