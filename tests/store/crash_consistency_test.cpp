// Power loss at any point of a session: the writes of a session (an open that repairs,
// adds, a change, deletes with a purge over several batches, an import) are recorded,
// and the files are rebuilt as a disk might have kept them: every prefix of the writes,
// every prefix whose last write was torn at a 512-byte boundary (the sectors before it
// kept, or only those after it), and every prefix with one write lost that no sync had
// yet made durable. Each image must open, hold each player the user was told of exactly
// once, as the last acknowledged step or the cut one left it, and no record that was
// never whole.
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "store/file_system.h"
#include "store_fixture.h"

namespace tv::store::test {
namespace {

// Runs one session on a real file through a file system that records writes, truncations, syncs,
// creates and removes in call order, then replays parts of that record over the file's first bytes
// to build crash images in memory. Each image is opened by a new store, and the file as that open
// left it is compared with snapshots taken after the session's steps. Acknowledged events, one for
// each step, sit in the same list as the writes, so their number before a cut tells which snapshot
// counts.
constexpr std::int64_t kSector = 512;

// Acknowledged marks the end of a step and carries the step's name in path, not a file's; replay
// must therefore skip it before it looks a path up.
struct Event {
    enum Kind { Write, Truncate, Sync, Create, Remove, Acknowledged } kind;
    std::string path;
    std::int64_t offset = 0;  // Write: where; Truncate: the length
    Bytes bytes;
};

// Every call goes on to the real file system, so the session works on true files while events
// grows. The opened files keep a reference to this object, which must outlive them and the store
// that holds them.
class RecordingFileSystem final : public FileSystem {
public:
    std::vector<Event> events;

    IoResult<std::unique_ptr<File>> openExisting(const std::string& path) override {
        auto file = realFileSystem().openExisting(path);
        if (!file) return file;
        return std::unique_ptr<File>(std::make_unique<Recording>(*this, std::move(*file), path));
    }
    IoResult<std::unique_ptr<File>> createNew(const std::string& path) override {
        auto file = realFileSystem().createNew(path);
        if (!file) return file;
        events.push_back({Event::Create, path, 0, {}});
        return std::unique_ptr<File>(std::make_unique<Recording>(*this, std::move(*file), path));
    }
    IoStatus remove(const std::string& path) override {
        auto removed = realFileSystem().remove(path);
        if (removed) events.push_back({Event::Remove, path, 0, {}});
        return removed;
    }
    // Not recorded: in the images a create or remove counts as done as soon as it succeeded, with
    // no folder sync needed.
    IoStatus syncFolderOf(const std::string& path) override { return realFileSystem().syncFolderOf(path); }
    IoStatus moveNew(const std::string& from, const std::string& to) override {
        return realFileSystem().moveNew(from, to);
    }
    bool exists(const std::string& path) override { return realFileSystem().exists(path); }
    IoResult<std::string> currentDirectory() override { return realFileSystem().currentDirectory(); }
    std::chrono::steady_clock::time_point now() override { return realFileSystem().now(); }
    void sleepFor(std::chrono::milliseconds d) override { realFileSystem().sleepFor(d); }

private:
    class Recording final : public File {
    public:
        Recording(RecordingFileSystem& fs, std::unique_ptr<File> inner, std::string path)
            : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}
        IoResult<std::size_t> readAt(void* b, std::size_t n, std::int64_t at) override {
            return inner_->readAt(b, n, at);
        }
        IoResult<std::size_t> writeAt(const void* data, std::size_t n, std::int64_t at) override {
            const auto* p = static_cast<const std::uint8_t*>(data);
            fs_.events.push_back({Event::Write, path_, at, Bytes(p, p + n)});
            return inner_->writeAt(data, n, at);
        }
        IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                          std::int64_t at) override {
            // Joined into one event, so the tearing loop can cut the gathered write at each sector
            // boundary, also in the middle of a piece, and the loss loop drops it as a whole.
            Bytes all;
            for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
            fs_.events.push_back({Event::Write, path_, at, all});
            return inner_->writeGather(pieces, at);
        }
        IoStatus lock(std::int64_t s, std::int64_t l) override { return inner_->lock(s, l); }
        IoStatus unlock(std::int64_t s, std::int64_t l) override { return inner_->unlock(s, l); }
        IoStatus truncate(std::int64_t length) override {
            fs_.events.push_back({Event::Truncate, path_, length, {}});
            return inner_->truncate(length);
        }
        IoResult<std::int64_t> size() override { return inner_->size(); }
        IoResult<FileState> state() override { return inner_->state(); }
        IoStatus sync() override {
            fs_.events.push_back({Event::Sync, path_, 0, {}});
            return inner_->sync();
        }

    private:
        RecordingFileSystem& fs_;
        std::unique_ptr<File> inner_;
        std::string path_;
    };
};

using Images = std::map<std::string, Bytes>;  // the files present, by path

// The files of one crash image, in memory: the checks open thousands of them. Locks
// always succeed (nobody else is there); syncs have nothing to wait for.
class MemoryFileSystem final : public FileSystem {
public:
    explicit MemoryFileSystem(Images files) : files_(std::move(files)) {}
    [[nodiscard]] const Images& files() const { return files_; }

    IoResult<std::unique_ptr<File>> openExisting(const std::string& path) override {
        if (!files_.count(path)) return IoError{ENOENT};
        return std::unique_ptr<File>(std::make_unique<Memory>(*this, path));
    }
    IoResult<std::unique_ptr<File>> createNew(const std::string& path) override {
        if (files_.count(path)) return IoError{EEXIST};
        files_[path];
        return std::unique_ptr<File>(std::make_unique<Memory>(*this, path));
    }
    IoStatus remove(const std::string& path) override {
        if (files_.erase(path) == 0) return IoError{ENOENT};
        return {};
    }
    IoStatus syncFolderOf(const std::string&) override { return {}; }
    IoStatus moveNew(const std::string&, const std::string&) override { return IoError{ENOSYS}; }
    bool exists(const std::string& path) override { return files_.count(path) != 0; }
    IoResult<std::string> currentDirectory() override { return std::string("/"); }
    // The clock stands still and sleeping returns at once, so a wait until a deadline would never
    // end here; it is enough because no lock call fails.
    std::chrono::steady_clock::time_point now() override { return {}; }
    void sleepFor(std::chrono::milliseconds) override {}

private:
    class Memory final : public File {
    public:
        Memory(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
        IoResult<std::size_t> readAt(void* buffer, std::size_t size, std::int64_t offset) override {
            const Bytes& f = bytes();
            // A read at or past the end gives 0 bytes, not an error, and one that crosses the end
            // is cut short: 50 bytes asked at 80 of a 100-byte file give 20.
            if (offset >= static_cast<std::int64_t>(f.size())) return std::size_t{0};
            const std::size_t n = std::min(size, f.size() - static_cast<std::size_t>(offset));
            std::copy_n(f.begin() + offset, n, static_cast<std::uint8_t*>(buffer));
            return n;
        }
        IoResult<std::size_t> writeAt(const void* data, std::size_t size, std::int64_t offset) override {
            // A write past the end grows the file and fills the gap with zeros: 10 bytes at 120 in
            // a 100-byte file make 130, with 100 to 119 zero.
            Bytes& f = bytes();
            if (f.size() < static_cast<std::size_t>(offset) + size)
                f.resize(static_cast<std::size_t>(offset) + size, 0);
            std::copy_n(static_cast<const std::uint8_t*>(data), size, f.begin() + offset);
            return size;
        }
        IoResult<std::size_t> writeGather(std::span<const std::span<const std::uint8_t>> pieces,
                                          std::int64_t offset) override {
            std::size_t done = 0;
            for (const auto& piece : pieces) {
                (void)writeAt(piece.data(), piece.size(), offset + static_cast<std::int64_t>(done));
                done += piece.size();
            }
            return done;
        }
        IoStatus lock(std::int64_t, std::int64_t) override { return {}; }
        IoStatus unlock(std::int64_t, std::int64_t) override { return {}; }
        IoStatus truncate(std::int64_t length) override {
            bytes().resize(static_cast<std::size_t>(length), 0);
            return {};
        }
        IoResult<std::int64_t> size() override { return static_cast<std::int64_t>(bytes().size()); }
        IoResult<FileState> state() override { return FileState{static_cast<std::int64_t>(bytes().size()), 0, 0}; }
        IoStatus sync() override { return {}; }

    private:
        Bytes& bytes() { return fs_.files_[path_]; }
        MemoryFileSystem& fs_;
        std::string path_;
    };
    Images files_;
};

// Replays one event on the images. from and to pick the part of a write that reached the disk,
// counted from the start of the write; a negative to means up to its end. The other kinds ignore
// both.
void apply(Images& files, const Event& e, std::int64_t from = 0, std::int64_t to = -1) {
    switch (e.kind) {
        case Event::Write: {
            Bytes& f = files[e.path];
            const std::int64_t end = to < 0 ? static_cast<std::int64_t>(e.bytes.size()) : to;
            if (from >= end) return;
            // Keeping only the back of a write that extends the file leaves zeros where its front
            // belongs: 600 bytes written at 1000 to a 1000-byte file, with the first 24 lost, make
            // 1600 bytes with 1000 to 1023 zero.
            if (static_cast<std::int64_t>(f.size()) < e.offset + end)
                f.resize(static_cast<std::size_t>(e.offset + end), 0);
            std::copy(e.bytes.begin() + from, e.bytes.begin() + end, f.begin() + e.offset + from);
            return;
        }
        case Event::Truncate: files[e.path].resize(static_cast<std::size_t>(e.offset), 0); return;
        case Event::Create: files[e.path]; return;
        case Event::Remove: files.erase(e.path); return;
        case Event::Sync:
        case Event::Acknowledged: return;
    }
}

// A step's outcome as the file held it once the user was told: every counted record,
// and the live ones by QQ number.
struct Snapshot {
    std::map<std::int32_t, Bytes> liveByQq;
    std::set<Bytes> records;
};
// Reads the file as it stands on disk, without a store, and takes only as many records as the file
// itself counts. Those with an id of 0 or less are not live and go into records alone, as their
// bytes may still turn up in an image.
Snapshot snapshotOf(const std::string& path) {
    const FileView v = FileView::of(path);
    Snapshot s;
    for (std::size_t i = 0; i < static_cast<std::size_t>(v.recordCount); ++i) {
        s.records.insert(v.records[i]);
        if (v.id(i) > 0) s.liveByQq.emplace(tv::test::i32At(v.records[i], 4), v.records[i]);
    }
    return s;
}

struct Counts {
    long prefixes = 0, torn = 0, lost = 0, violations = 0;
};

class CrashTest : public StoreTest {
protected:
    // Writes the image to the folder, opens it with a store of its own and checks it
    // against the step acknowledged last and the one in flight.
    void check(Images files, const Snapshot& acknowledged, const Snapshot* inFlight, const std::set<Bytes>& everRecord,
               Counts& counts, const std::string& what) {
        MemoryFileSystem memory(std::move(files));
        std::vector<std::string> wrong;
        {
            // The inner scope closes the store before the bytes are read, so the check sees all
            // that opening and closing wrote, repairs included.
            RecordStore s(memory);
            if (!s.openDatabaseAt(session_, Text())) wrong.push_back("does not open: " + s.lastFailure());
        }
        if (wrong.empty()) {
            const FileView v = FileView::ofBytes(memory.files().at(session_));
            std::map<std::int32_t, int> seen;
            for (std::size_t i = 0; i < static_cast<std::size_t>(v.recordCount); ++i) {
                const Bytes& r = v.records[i];
                // Holds for deleted records too: their bytes must equal some record seen in a
                // snapshot or at the start, so a mix of old and new bytes is caught.
                if (!everRecord.count(r)) wrong.push_back("a record never whole, id " + std::to_string(v.id(i)));
                if (v.id(i) <= 0) continue;
                const std::int32_t qq = tv::test::i32At(r, 4);
                ++seen[qq];
                const auto was = acknowledged.liveByQq.find(qq);
                // Whole records are compared. While the modify runs, its player may have the old
                // bytes or the new ones; a player being added may be there only as the finished
                // add left him.
                const bool asAcknowledged = was != acknowledged.liveByQq.end() && was->second == r;
                const bool asInFlight =
                    inFlight != nullptr && inFlight->liveByQq.count(qq) && inFlight->liveByQq.at(qq) == r;
                if (!asAcknowledged && !asInFlight)
                    wrong.push_back("player " + std::to_string(qq) + " as no step left it");
            }
            for (const auto& [qq, n] : seen) {
                if (n > 1) wrong.push_back("player " + std::to_string(qq) + " " + std::to_string(n) + " times");
            }
            for (const auto& [qq, r] : acknowledged.liveByQq) {
                // A told player may be missing only if the running step ends without him, as a
                // delete does. A player that only the running step adds is not asked for, since
                // nobody was told of him yet.
                const bool mayGo = inFlight != nullptr && !inFlight->liveByQq.count(qq);
                if (!seen.count(qq) && !mayGo) wrong.push_back("player " + std::to_string(qq) + " lost");
            }
        }
        if (!wrong.empty()) {
            ++counts.violations;
            // Violations count images, not faults. The first five are reported, each with its
            // first fault, so that a broken store does not flood the log.
            if (counts.violations <= 5) ADD_FAILURE() << what << ": " << wrong.front();
        }
    }

    std::string session_;
};

TEST_F(CrashTest, EveryCutLeavesEachToldPlayerOnceAndNoHalfRecord) {
    // Players with a long remark, 81 to a purge batch: 240 of them make three batches.
    // A record cut off behind them and a count one too small: the first open repairs.
    constexpr int kPlayers = 240;
    constexpr int kRemark = 2000;
    DbFileBuilder b;
    b.field("QQ", tv::test::type::kInteger)
        .field("won", tv::test::type::kLogical)
        .field("remark", tv::test::type::kText, kRemark);
    for (int id = 1; id <= kPlayers; ++id) {
        b.record(id, {std::int64_t{1000 + id}, id % 2 == 0, "p" + std::to_string(id)});
    }
    b.nextRecordId(kPlayers + 1).recordCount(kPlayers - 1).trailing(Bytes(20, 0xEE));
    session_ = file("session.edb");
    b.writeTo(session_);
    const Bytes initial = tv::test::readFileBytes(session_);

    RecordingFileSystem fs;
    std::vector<Snapshot> steps;  // after each acknowledged step
    std::set<Bytes> everRecord;
    // The store call is the argument, so it has finished, and its events are in the list, before
    // the mark is added and the file is read. One mark and one snapshot per step keep steps in
    // line with the marks, which stepsAt relies on.
    const auto acknowledge = [&](bool ok, const char* step) {
        ASSERT_TRUE(ok) << step;
        fs.events.push_back({Event::Acknowledged, step, 0, {}});
        steps.push_back(snapshotOf(session_));
        everRecord.insert(steps.back().records.begin(), steps.back().records.end());
    };
    // Stands for the state before the first step. It counts 239 players, so while the open runs,
    // the last one, 1240, is not asked for; the file holds him whole, so his bytes are allowed as
    // well.
    const Snapshot before = snapshotOf(session_);
    everRecord.insert(before.records.begin(), before.records.end());
    for (const Bytes& r : FileView::of(session_).records) everRecord.insert(r);  // the uncounted one
    {
        RecordStore s(fs);
        acknowledge(s.openDatabase(Text(session_), Text("m")), "open");
        for (int i = 0; i < 3; ++i) {
            acknowledge(s.addRecord({Value{std::int32_t{50000 + i}}, Value{true}, Value{Text("new")}}), "add");
        }
        ASSERT_TRUE(s.goTo(2));
        acknowledge(s.modifyRecord({std::nullopt, Value{true}, Value{Text("changed")}}), "modify");
        for (int record : {1, 5, 100}) {
            ASSERT_TRUE(s.goTo(record));
            acknowledge(s.deleteRecord(), "delete");
        }
        acknowledge(s.purgeDeleted(), "purge");
        std::vector<Values> imported;
        for (int i = 0; i < 5; ++i) imported.push_back({Value{std::int32_t{60000 + i}}, Value{false}});
        acknowledge(s.addRecords(imported), "import");
    }

    Counts counts;
    const auto& events = fs.events;
    // The states a cut after `k` events may leave: the step acknowledged last and, if
    // one was running, that step.
    const auto stepsAt = [&](std::size_t k) {
        // With the marks of the open and the first add before the cut, done is 2: steps[1] was
        // told and steps[2], the second add, may be half written. After the last mark no step
        // runs, so inFlight is null for anything that closing the store still writes.
        std::size_t done = 0;
        for (std::size_t i = 0; i < k; ++i) done += events[i].kind == Event::Acknowledged ? 1 : 0;
        const Snapshot& acknowledged = done == 0 ? before : steps[done - 1];
        const Snapshot* inFlight = done < steps.size() ? &steps[done] : nullptr;
        return std::make_pair(&acknowledged, inFlight);
    };
    const auto prefix = [&](std::size_t k, std::optional<std::size_t> without = std::nullopt) {
        Images files{{session_, initial}};
        for (std::size_t i = 0; i < k; ++i) {
            if (i != without) apply(files, events[i]);
        }
        return files;
    };
    for (std::size_t k = 0; k <= events.size(); ++k) {
        const auto [acknowledged, inFlight] = stepsAt(k);
        ++counts.prefixes;
        check(prefix(k), *acknowledged, inFlight, everRecord, counts, "prefix " + std::to_string(k));
        if (k == 0) continue;
        const Event& last = events[k - 1];
        if (last.kind == Event::Write) {
            // Torn at each sector boundary inside the write: the part before it, or after.
            const auto size = static_cast<std::int64_t>(last.bytes.size());
            const Images base = prefix(k - 1);
            // cut counts from the start of the write, but falls on sector boundaries of the file.
            // A write of 1200 bytes at 1000 is cut at 24, 536 and 1048. One at 1024 starts with
            // 512, not 0, so neither half is empty, and one that stays inside a sector is not torn
            // at all.
            for (std::int64_t cut = (last.offset / kSector + 1) * kSector - last.offset; cut < size; cut += kSector) {
                for (const bool front : {true, false}) {
                    Images files = base;
                    if (front)
                        apply(files, last, 0, cut);
                    else
                        apply(files, last, cut, size);
                    ++counts.torn;
                    check(std::move(files), *acknowledged, inFlight, everRecord, counts,
                          "write " + std::to_string(k) + " torn at " + std::to_string(cut));
                }
            }
        }
        // One write lost that no later sync of its file made durable.
        for (std::size_t j = k; j-- > 0;) {
            if (events[j].kind == Event::Sync) break;
            if (events[j].kind != Event::Write) continue;
            bool synced = false;
            for (std::size_t i = j + 1; i < k && !synced; ++i)
                synced = events[i].kind == Event::Sync && events[i].path == events[j].path;
            if (synced) continue;
            ++counts.lost;
            // The writes after the lost one stay, as a disk may keep them out of order. If a step
            // was acknowledged in between, its result is still demanded, so a store must sync
            // before it reports success.
            check(prefix(k, j), *acknowledged, inFlight, everRecord, counts,
                  "prefix " + std::to_string(k) + " without write " + std::to_string(j));
        }
    }
    std::printf("crash consistency: %ld prefixes, %ld torn, %ld lost, %ld violations\n", counts.prefixes, counts.torn,
                counts.lost, counts.violations);
    EXPECT_EQ(counts.violations, 0);
    // Guards against an empty pass: without torn or lost images, zero violations would say nothing
    // about them.
    EXPECT_GT(counts.torn, 100);
    EXPECT_GT(counts.lost, 0);
}

}  // namespace
}  // namespace tv::store::test
