// The record store: open databases with their cursors and locks, and every operation
// on them, each change written to the file before the operation returns.
#include "store/record_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/fatal.h"
#include "base/paths.h"
#include "base/text_ops.h"
#include "content_hash.h"
#include "field_values.h"
#include "lock_table.h"
#include "path_rules.h"
#include "purge_journal.h"
#include "store/database_file.h"
#include "store/file_system.h"
#include "store/table.h"

namespace tv::store {

namespace {

constexpr std::int64_t kCountLockOffset = layout::kRecordCountOffset;
constexpr std::int64_t kPurgeBatchBytes = 163840;
constexpr auto kBusyWaitLimit = std::chrono::milliseconds(2000);
// Above this many bytes a read first checks that the file holds them, so that a file
// with enormous records costs no enormous buffer for a record that is not there.
constexpr std::int64_t kLargeField = 1 << 16;

// A change tick compares the file's length, times and header with what it saw last;
// only now and then, and when those changed, does it read the records.
constexpr auto kRecordCompareInterval = std::chrono::seconds(10);

// What the change tick saw of a file.
struct Watch {
    FileState state;
    std::array<std::uint8_t, layout::kFileHeaderSize> header{};
    std::uint64_t generation = 0;                    // raised whenever the file is seen changed
    std::optional<std::uint64_t> records;            // hash of the count and records, when known
    std::chrono::steady_clock::time_point compared;  // when the records were last compared
    bool valid = false;
};

struct Database {
    explicit Database(std::unique_ptr<File> f) : file(std::move(f)), locks(*file) {}

    std::unique_ptr<File> file;
    LockTable locks;
    std::string native;  // the path the file system knows it by
    Text fullPath;
    Text baseName;
    Text alias;
    DatabaseFile format;
    std::int64_t cursor = 0;           // p: -1 before the first record, N at the end
    const Bytes* underTest = nullptr;  // the record find is testing, if any
    std::int32_t highestId = 0;        // the highest record id seen in the file
    bool compacting = false;           // opened with a purge under way
    RecordStore::OpenChanges opened;   // what opening changed in the file
    Watch watch;
};

std::string errnoText(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

}  // namespace

struct RecordStore::Impl {
    explicit Impl(FileSystem& f) : fs(f), random(static_cast<std::uint32_t>(std::random_device{}())) {}

    FileSystem& fs;
    std::vector<std::unique_ptr<Database>> databases;  // in opening order
    Database* current = nullptr;
    std::string failure;
    bool failureWasBusy = false;
    bool failureWasOtherRecord = false;
    Status status;                          // of the last failure
    std::optional<std::size_t> openBefore;  // the database a failed open found open already
    std::minstd_rand random;
    Bytes scratch;                // field bytes of readField, reused
    Bytes batchBuffer;            // records of one purge batch, reused
    std::vector<bool> keepFlags;  // which records of a purge batch stay, reused
    bool findFailed = false;

    bool fail(const char* operation, const Text& path, const std::string& what, int error = 0) {
        failure = std::string(operation) + ": " + utf8FromGbkLossy(path) + ": " + what + errnoText(error);
        failureWasBusy = false;
        failureWasOtherRecord = false;
        status = Status(error != 0                           ? StatusCode::Io
                        : what.starts_with("not a database") ? StatusCode::Corrupt
                                                             : StatusCode::Refused,
                        error);
        return false;
    }
    bool fail(const char* operation, const Database* db, const std::string& what, int error = 0) {
        return fail(operation, db != nullptr ? db->fullPath : Text(), what, error);
    }
    bool failLock(const char* operation, const Database& db, const IoStatus& locked) {
        if (!isBusy(locked)) return fail(operation, &db, "lock", locked.error());
        fail(operation, &db, "locked by another open file");
        failureWasBusy = true;
        status = Status(StatusCode::Busy);
        return false;
    }
    // A pause of the busy-lock retries: 20 to 39 ms, varied so that two waiting copies
    // do not keep meeting.
    void pauseBeforeRetry() { fs.sleepFor(std::chrono::milliseconds(20 + random() % 20)); }
    // Notes an unlock that failed after the operation's work was done; the operation
    // still reports what it did.
    void noteUnlock(const char* operation, const Database& db, const IoStatus& unlocked) {
        if (!unlocked) fail(operation, &db, "unlock", unlocked.error());
    }

    // Reads exactly `size` bytes at `offset`; a failed call or a shorter read records
    // the failure (`cutOff` names a read that ended early).
    bool readExactly(const char* operation, Database& db, void* buffer, std::size_t size, std::int64_t offset,
                     const char* what, const char* cutOff) {
        const auto got = db.file->readAt(buffer, size, offset);
        if (!got) return fail(operation, &db, std::string("reading ") + what, got.error());
        if (*got != size) return fail(operation, &db, cutOff);
        return true;
    }
    // Writes all `size` bytes at `offset`, recording a failure.
    bool writeAll(const char* operation, Database& db, const void* data, std::size_t size, std::int64_t offset,
                  const char* what) {
        const auto put = db.file->writeAt(data, size, offset);
        if (!put) return fail(operation, &db, std::string("writing ") + what, put.error());
        return true;
    }

    // Reads the record count (a negative count reads as 0) with its lock already held.
    // The version word is read with it (one read): a purge another copy left half done
    // is finished first.
    std::optional<std::int64_t> readCount(const char* operation, Database& db) {
        constexpr std::size_t kFromVersion = layout::kRecordCountOffset + 4 - layout::kVersionOffset;
        std::array<std::uint8_t, kFromVersion> bytes{};
        for (int pass = 0; pass < 2; ++pass) {
            if (!readExactly(operation, db, bytes.data(), bytes.size(), layout::kVersionOffset, "the record count",
                             "no record count")) {
                return std::nullopt;
            }
            if (loadU32(bytes.data()) != kCompactingVersion) break;
            if (pass == 1 || !settle(operation, db)) return std::nullopt;
        }
        return std::max<std::int64_t>(0, loadI32(bytes.data() + kFromVersion - 4));
    }
    // Whether the file is free of a half-done purge, finishing one under the whole-file
    // lock; the cursor stays where it was.
    bool settle(const char* operation, Database& db);
    bool settleIfCompacting(const char* operation, Database& db) {
        std::array<std::uint8_t, 4> version{};
        if (!readExactly(operation, db, version.data(), version.size(), layout::kVersionOffset, "the version",
                         "no version")) {
            return false;
        }
        return loadU32(version.data()) != kCompactingVersion || settle(operation, db);
    }

    // The count read of recordCount, skip and goTo: a busy count word is retried with
    // pauses of 20 to 39 ms for up to 2000 ms.
    std::optional<std::int64_t> readCountWaiting(const char* operation, Database& db) {
        HeldLock lock;
        const auto start = fs.now();
        for (;;) {
            const auto locked = lock.acquire(db.locks, kCountLockOffset);
            if (locked) break;
            if (!isBusy(locked) || fs.now() - start >= kBusyWaitLimit) {
                failLock(operation, db, locked);
                return std::nullopt;
            }
            pauseBeforeRetry();
        }
        auto count = readCount(operation, db);
        noteUnlock(operation, db, lock.release());
        return count;
    }

    // Checks the values against the fields; names the first that does not fit.
    std::optional<std::string> checkValues(const DatabaseFile& format, const Values& values) const {
        const std::size_t n = std::min(values.size(), format.fields.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (values[i] && !valueFits(format.fields[i], *values[i])) {
                return "value " + std::to_string(i + 1) + " does not fit its field";
            }
        }
        return std::nullopt;
    }

    static void storeValues(const DatabaseFile& format, const Values& values, std::uint8_t* record) {
        const std::size_t n = std::min(values.size(), format.fields.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (values[i]) storeValue(format.fields[i], *values[i], record);
        }
    }

    // Whether the file holds `size` bytes at `offset` (false also when its size is unknown).
    static bool fitsInFile(Database& db, std::int64_t offset, std::int64_t size) {
        const auto length = db.file->size();
        return length && offset + size <= *length;
    }

    // `nativePath`, when given, is the file's name on disk in place of the UTF-8 form of
    // `path`, which then only stands for it in the path compare and the messages.
    bool open(const Text& path, const Text& alias, const std::string* nativePath = nullptr);
    // `stillSo`, when given, is run on the record read under its lock (readField reads
    // it, as during find): false fails the operation with nothing written.
    bool modify(const Values& values, std::optional<std::int32_t> expectedId,
                const std::function<bool()>* stillSo = nullptr);
    bool markDeleted(std::optional<std::int32_t> expectedId, const std::function<bool()>* stillSo = nullptr);
    bool isStillSo(const char* operation, Database& db, const Bytes& record, const std::function<bool()>* stillSo) {
        if (stillSo == nullptr) return true;
        const Bytes* outer = std::exchange(db.underTest, &record);
        const bool still = (*stillSo)();
        db.underTest = outer;
        if (still) return true;
        fail(operation, &db, "the record no longer is as expected");
        failureWasOtherRecord = true;
        status = Status(StatusCode::Changed);
        return false;
    }
    // Gives the record with id -`id` (marked deleted) its id back, for a delete whose
    // purge failed; false when no such record is there (the purge took it after all).
    // A file it cannot read counts as holding it.
    bool unmark(Database& db, std::int32_t id);
    // Fails unless the record read at the cursor carries the expected id, if any.
    bool isExpected(const char* operation, const Database& db, const std::uint8_t* record,
                    std::optional<std::int32_t> expectedId) {
        if (!expectedId || loadI32(record) == *expectedId) return true;
        fail(operation, &db,
             "record " + std::to_string(loadI32(record)) + " at the cursor, not " + std::to_string(*expectedId));
        failureWasOtherRecord = true;
        status = Status(StatusCode::Changed);
        return false;
    }
    bool readSchema(const char* operation, Database& db);
    // Takes a compaction that stopped part-way to its end from its journal.
    bool finishInterrupted(const char* operation, Database& db);
    // compact, and after a failure part-way the journal's way to the end.
    bool compactOrRoll(const char* operation, Database& db, Drop drop);
    bool repairOnOpen(const char* operation, Database& db);
    // Drops records and moves the rest forward (see the definition); `resume` goes on
    // with a compaction that stopped part-way.
    bool compact(const char* operation, Database& db, Drop drop, const FoundJournal* resume = nullptr);
    // Makes what was written to the file durable, recording a failure.
    bool syncFile(const char* operation, Database& db, const char* what) {
        if (auto synced = db.file->sync(); !synced) {
            return fail(operation, &db, std::string("making ") + what + " durable", synced.error());
        }
        return true;
    }
    // Appends the records (each a whole record, ids in place) at slot N under the count
    // lock already held; the records first and on the disk, then the count. On a
    // failure the file is put back as it was, as far as it can be.
    // `countAndId` holds the header's words as read, `nextId` the first record's id.
    bool appendRecords(const char* operation, Database& db, const Bytes& records, std::int64_t N,
                       std::array<std::uint8_t, 8> countAndId, std::int32_t nextId, std::int64_t added);
    bool add(const std::vector<const Values*>& records);
    std::optional<std::uint64_t> hashRecords(Database& db);
    bool find(const std::function<bool()>& condition);
};

RecordStore::RecordStore() : RecordStore(realFileSystem()) {}
RecordStore::RecordStore(FileSystem& fileSystem) : impl_(std::make_unique<Impl>(fileSystem)) {}
RecordStore::~RecordStore() = default;

const std::string& RecordStore::lastFailure() const { return impl_->failure; }
Status RecordStore::lastStatus() const { return impl_->status; }
bool RecordStore::lastFailureWasBusy() const { return impl_->failureWasBusy; }
bool RecordStore::lastFailureWasOtherRecord() const { return impl_->failureWasOtherRecord; }
FileSystem& RecordStore::fileSystem() { return impl_->fs; }

bool RecordStore::withBusyRetry(const std::function<bool()>& operation) {
    Impl& s = *impl_;
    const auto start = s.fs.now();
    for (;;) {
        s.failureWasBusy = false;  // a run that fails for no lock, or not at all, ends the wait
        if (operation()) return true;
        if (!s.failureWasBusy || s.fs.now() - start >= kBusyWaitLimit) return false;
        s.pauseBeforeRetry();
    }
}

bool RecordStore::withWholeFileLock(const std::function<bool()>& work) {
    Impl& s = *impl_;
    const char* op = "withWholeFileLock";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    HeldLock whole;
    if (auto locked = whole.acquire(db.locks, 0, true); !locked) return s.failLock(op, db, locked);
    const bool done = work();
    // The work's own failure stays the one reported.
    if (const auto unlocked = whole.release(); !unlocked && done) s.noteUnlock(op, db, unlocked);
    return done;
}

bool RecordStore::openDatabase(const Text& path, const Text& alias) { return impl_->open(path, alias); }

bool RecordStore::openDatabaseAt(const std::string& nativePath, const Text& alias) {
    // The folder may have no GBK form; its bytes stand for it in the compare. The file's
    // own name must have one, as selectDatabase finds databases by it.
    const std::size_t cut = nativePath.find_last_of(pathSeparator().bytes() + "/");
    const std::string folder = cut == std::string::npos ? std::string() : nativePath.substr(0, cut + 1);
    const auto name = gbkFromUtf8(nativePath.substr(folder.size()));
    if (!name || folder.empty() || folder.find('\0') != std::string::npos) {
        return impl_->fail("openDatabase", Text(), "no usable name: " + nativePath);
    }
    const Text standIn = gbkFromUtf8(folder).value_or(Text(folder)) + *name;
    return impl_->open(standIn, alias, &nativePath);
}

bool RecordStore::Impl::open(const Text& path, const Text& alias, const std::string* nativePath) {
    const char* op = "openDatabase";
    if (path.empty()) return fail(op, path, "empty path");
    Text full = withDefaultExtension(path);
    if (!isAbsolutePath(full)) {
        const auto cwd = fs.currentDirectory();
        if (!cwd) return fail(op, path, "current directory unknown", cwd.error());
        const auto gbkCwd = gbkFromUtf8(*cwd);
        if (!gbkCwd) return fail(op, path, "current directory has no GBK form");
        full = absolutePath(full, *gbkCwd);
    } else {
        full = absolutePath(full, Text());
    }
    const Text folded = lowerCase(full);
    openBefore.reset();
    for (std::size_t i = 0; i < databases.size(); ++i) {
        if (lowerCase(databases[i]->fullPath) != folded) continue;
        openBefore = i;
        return fail(op, full, "already open");
    }
    if (!alias.empty() && !isValidAlias(alias)) return fail(op, full, "invalid alias " + utf8FromGbkLossy(alias));
    const auto native = nativePath ? std::optional<std::string>(*nativePath) : utf8FromGbk(full);
    if (!native) return fail(op, full, "path has no UTF-8 form");

    auto opened = fs.openExisting(*native);
    if (!opened) return fail(op, full, "open", opened.error());
    auto db = std::make_unique<Database>(std::move(*opened));
    db->fullPath = full;
    db->native = *native;

    HeldLock whole;
    if (auto locked = whole.acquire(db->locks, 0, true); !locked) return failLock(op, *db, locked);
    if (!readSchema(op, *db)) return false;
    if (!repairOnOpen(op, *db)) return false;
    noteUnlock(op, *db, whole.release());

    db->baseName = baseNameOf(full);
    db->alias = alias;
    db->cursor = 0;
    databases.push_back(std::move(db));
    current = databases.back().get();
    return true;
}

bool RecordStore::Impl::readSchema(const char* op, Database& db) {
    File& f = *db.file;
    const auto size = f.size();
    if (!size) return fail(op, &db, "size", size.error());
    if (*size > layout::kMaxFileLength) {
        return fail(op, &db, "larger than " + std::to_string(layout::kMaxFileLength >> 20) + " MiB");
    }

    std::array<std::uint8_t, layout::kFileHeaderSize> headerBytes{};
    if (!readExactly(op, db, headerBytes.data(), headerBytes.size(), 0, "the header",
                     "not a database: shorter than a file header")) {
        return false;
    }
    // A purge under way marks the version word; the rest of the header is checked as usual.
    db.compacting = loadU32(headerBytes.data() + layout::kVersionOffset) == kCompactingVersion;
    if (db.compacting) storeU32(headerBytes.data() + layout::kVersionOffset, layout::kFormatVersion);
    if (auto why = checkHeader(headerBytes)) return fail(op, &db, "not a database: " + *why);
    const FileHeader header = FileHeader::decode(headerBytes);

    std::array<std::uint8_t, 4> countBytes{};
    if (!readExactly(op, db, countBytes.data(), countBytes.size(), layout::kFieldCountOffset, "the field count",
                     "not a database: no field count")) {
        return false;
    }
    const std::int32_t fieldCount = loadI32(countBytes.data());
    if (fieldCount < 1) return fail(op, &db, "not a database: field count below 1");
    if (fieldCount > layout::kMaxFieldCount) return fail(op, &db, "not a database: too many fields");
    const std::int64_t descriptorBytes = layout::kDescriptorSize * fieldCount;
    // Checked against the length before anything is allocated for them.
    if (layout::kDescriptorsOffset + descriptorBytes > *size)
        return fail(op, &db, "not a database: descriptors cut off");
    Bytes descriptors(static_cast<std::size_t>(descriptorBytes));
    if (!readExactly(op, db, descriptors.data(), descriptors.size(), layout::kDescriptorsOffset, "the descriptors",
                     "not a database: descriptors cut off")) {
        return false;
    }
    std::vector<FieldDescriptor> fields;
    if (auto why = checkDescriptors(header, descriptors, fields)) return fail(op, &db, "not a database: " + *why);
    db.format.header = header;
    db.format.fields = std::move(fields);
    return true;
}

// With the whole file locked: finishes a purge that stopped part-way, then makes the
// count hold every whole record present that can be one, the next id lie above every
// id, and the file end behind the last counted record. Only bytes that cannot be a
// record go.
bool RecordStore::Impl::repairOnOpen(const char* op, Database& db) {
    RecordStore::OpenChanges& changes = db.opened;
    if (db.compacting) {
        if (!finishInterrupted(op, db)) return false;
        db.compacting = false;
        changes.purgeFinished = true;
        std::array<std::uint8_t, 4> count{};
        if (!readExactly(op, db, count.data(), count.size(), layout::kRecordCountOffset, "the record count",
                         "no record count")) {
            return false;
        }
        db.format.header.recordCount = loadI32(count.data());
    } else if (const std::string journal = journalPathOf(db.native); fs.exists(journal)) {
        // Left by a purge that finished but could not remove it: nothing points to it.
        (void)fs.remove(journal);
    }

    File& f = *db.file;
    const auto size = f.size();
    if (!size) return fail(op, &db, "size", size.error());
    const FileHeader& header = db.format.header;
    const std::int64_t length = db.format.recordLength();
    const std::int64_t first = db.format.firstRecordOffset();
    const std::int64_t present = std::max<std::int64_t>(0, (*size - first) / length);
    const std::int64_t counted = std::min<std::int64_t>(header.recordCount, present);

    // One read through the records: the highest id, and which records behind the count
    // carry a live id of their own.
    std::unordered_set<std::int32_t> ids;  // the counted records' ids, marks as their ids
    const bool tail = present > counted;
    std::int64_t newCount = counted;
    std::int32_t highest = 0;
    const std::int64_t batch = std::max<std::int64_t>(1, kPurgeBatchBytes / length);
    Bytes& buffer = batchBuffer;
    for (std::int64_t start = 0; start < present; start += batch) {
        const std::int64_t inBatch = std::min(batch, present - start);
        if (buffer.size() < static_cast<std::size_t>(inBatch * length))
            buffer.resize(static_cast<std::size_t>(inBatch * length));
        if (!readExactly(op, db, buffer.data(), static_cast<std::size_t>(inBatch * length),
                         db.format.recordOffset(start), "records", "records cut off")) {
            return false;
        }
        for (std::int64_t i = 0; i < inBatch; ++i) {
            const std::int32_t id = loadI32(buffer.data() + i * length);
            const std::int32_t magnitude = id == INT32_MIN ? INT32_MAX : std::abs(id);
            highest = std::max(highest, magnitude);
            if (!tail) continue;
            if (start + i < counted) {
                ids.insert(magnitude);
            } else if (newCount == start + i && id > 0 && ids.insert(id).second) {
                // Kept while they follow the counted ones without a gap: behind a record
                // that cannot be one (a write that never landed) nothing is trusted.
                newCount = start + i + 1;
                ++changes.recordsKept;
            }
        }
    }
    if (tail) changes.recordsDropped = present - newCount;
    changes.countLowered = std::max<std::int64_t>(0, header.recordCount - present);
    const std::int64_t end = db.format.recordOffset(newCount);
    changes.bytesCut = std::max<std::int64_t>(0, *size - db.format.recordOffset(present));
    db.highestId = highest;
    // A next id of INT32_MAX is refused at open, so the highest id leaves room below it.
    if (highest >= INT32_MAX - 1) return fail(op, &db, "not a database: record ids used up");
    const std::int32_t nextId = std::max(header.nextRecordId, highest + 1);
    changes.nextIdRaised = nextId != header.nextRecordId;

    // The count first, so that it never claims more than the file holds; then the cut.
    const bool recount = newCount != header.recordCount || changes.nextIdRaised;
    if (recount) {
        std::array<std::uint8_t, 8> bytes{};
        storeI32(bytes.data(), static_cast<std::int32_t>(newCount));
        storeI32(bytes.data() + 4, nextId);
        if (!writeAll(op, db, bytes.data(), bytes.size(), layout::kRecordCountOffset, "the repaired record count")) {
            return false;
        }
        db.format.header.recordCount = static_cast<std::int32_t>(newCount);
        db.format.header.nextRecordId = nextId;
    }
    if (*size != end) {
        if (auto cut = f.truncate(end); !cut) return fail(op, &db, "cutting the file to its records", cut.error());
    }
    if ((recount || *size != end) && !syncFile(op, db, "the repaired file")) return false;
    return true;
}

Result<Table> RecordStore::openTable(const std::string& nativePath, const Text& alias,
                                     std::chrono::milliseconds busyTimeout) {
    Impl& s = *impl_;
    Database* const before = s.current;
    const auto start = s.fs.now();
    for (;;) {
        s.openBefore.reset();
        std::optional<std::size_t> index;
        if (openDatabaseAt(nativePath, alias)) {
            s.current = before;
            index = s.databases.size() - 1;
        } else if (s.openBefore) {
            index = s.openBefore;
        }
        if (index) {
            Table table(*this, *index);
            table.setBusyTimeout(busyTimeout);
            return table;
        }
        if (!s.status.busy() || s.fs.now() - start >= busyTimeout) return s.status;
        s.pauseBeforeRetry();
    }
}

std::optional<Table> RecordStore::currentTable() {
    const std::optional<std::size_t> index = currentIndex();
    if (!index) return std::nullopt;
    return Table(*this, *index);
}

std::optional<std::size_t> RecordStore::currentIndex() const {
    const Impl& s = *impl_;
    for (std::size_t i = 0; i < s.databases.size(); ++i) {
        if (s.databases[i].get() == s.current) return i;
    }
    return std::nullopt;
}

void RecordStore::makeCurrent(std::optional<std::size_t> index) {
    Impl& s = *impl_;
    s.current = index && *index < s.databases.size() ? s.databases[*index].get() : nullptr;
}

bool RecordStore::selectDatabase(const Text& name) {
    Impl& s = *impl_;
    if (name.empty()) return s.fail("selectDatabase", name, "empty name");
    const Text folded = lowerCase(name);
    const auto pass = [&](auto member) -> Database* {
        for (auto it = s.databases.rbegin(); it != s.databases.rend(); ++it) {
            const Text& candidate = (**it).*member;
            if (!candidate.empty() && lowerCase(candidate) == folded) return it->get();
        }
        return nullptr;
    };
    Database* found = pass(&Database::alias);
    if (!found) found = pass(&Database::baseName);
    if (!found) found = pass(&Database::fullPath);
    if (!found) return s.fail("selectDatabase", name, "no open database of that name");
    s.current = found;
    return true;
}

int RecordStore::recordCount() {
    Impl& s = *impl_;
    if (!s.current) {
        s.fail("recordCount", nullptr, "no current database");
        return 0;
    }
    const auto count = s.readCountWaiting("recordCount", *s.current);
    return count ? static_cast<int>(*count) : 0;
}

void RecordStore::goFirst() {
    if (impl_->current) impl_->current->cursor = 0;
}

bool RecordStore::skip(int n) {
    Impl& s = *impl_;
    const char* op = "skip";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    if (n == 0) return true;
    Database& db = *s.current;
    const auto count = s.readCountWaiting(op, db);
    if (!count) return false;
    const std::int64_t N = *count;
    const std::int64_t p = db.cursor;
    if (n > 0) {
        if (N == 0 || p >= N) return s.fail(op, &db, "at the end");
        db.cursor = std::min(N, p + n);
    } else {
        if (N == 0 || p < 0) return s.fail(op, &db, "before the first record");
        db.cursor = std::max<std::int64_t>(-1, p + n);
    }
    return true;
}

int RecordStore::recordNumber() {
    if (!impl_->current) return 0;
    return static_cast<int>(std::min<std::int64_t>(INT_MAX, impl_->current->cursor + 1));
}

bool RecordStore::goTo(int recordNumber) {
    Impl& s = *impl_;
    if (!s.current) return s.fail("goTo", nullptr, "no current database");
    Database& db = *s.current;
    const auto count = s.readCountWaiting("goTo", db);
    if (!count) return false;
    db.cursor = std::max<std::int64_t>(0, std::min<std::int64_t>(recordNumber, *count) - 1);
    return true;
}

FieldValue RecordStore::readField(int fieldNumber) {
    Impl& s = *impl_;
    if (!s.current) fatalError("未指定当前数据库或者指定数据库未打开"_gbk);
    Database& db = *s.current;
    if (fieldNumber < 1 || fieldNumber > db.format.fieldCount()) fatalError("指定字段不存在"_gbk);
    const FieldDescriptor& field = db.format.fields[static_cast<std::size_t>(fieldNumber - 1)];
    if (db.underTest) return decodeField(field, db.underTest->data() + field.valueOffset);
    if (db.cursor < 0) return zeroValue(field);

    const auto width = static_cast<std::size_t>(field.valueWidth());
    const std::int64_t at = db.format.recordOffset(db.cursor) + field.valueOffset;
    if (static_cast<std::int64_t>(width) > kLargeField && !Impl::fitsInFile(db, at, static_cast<std::int64_t>(width)))
        return zeroValue(field);
    if (s.scratch.size() < width) s.scratch.resize(width);
    const auto got = db.file->readAt(s.scratch.data(), width, at);
    if (!got) {
        s.fail("readField", &db, "reading a field", got.error());
        return zeroValue(field);
    }
    if (*got != width) return zeroValue(field);  // the end position: nothing there
    return decodeField(field, s.scratch.data());
}

bool RecordStore::addRecord(const Values& values) { return impl_->add({&values}); }

bool RecordStore::addRecords(const std::vector<Values>& records) {
    std::vector<const Values*> all;
    all.reserve(records.size());
    for (const Values& values : records) all.push_back(&values);
    return impl_->add(all);
}

bool RecordStore::Impl::add(const std::vector<const Values*>& records) {
    Impl& s = *this;
    const char* op = "addRecord";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    for (const Values* values : records) {
        if (auto why = s.checkValues(db.format, *values)) return s.fail(op, &db, *why);
    }
    if (records.empty()) return true;

    HeldLock countLock;
    if (auto locked = countLock.acquire(db.locks, kCountLockOffset); !locked) return s.failLock(op, db, locked);
    if (!s.settleIfCompacting(op, db)) return false;
    std::array<std::uint8_t, 8> countAndId{};
    if (!s.readExactly(op, db, countAndId.data(), countAndId.size(), layout::kRecordCountOffset, "the record count",
                       "no record count")) {
        return false;
    }
    const std::int64_t N = std::max<std::int32_t>(0, loadI32(countAndId.data()));
    // Above every id seen in the file as well: a header another program left behind
    // would otherwise give an id again.
    const std::int64_t nextId =
        std::max<std::int64_t>({1, loadI32(countAndId.data() + 4), std::int64_t{db.highestId} + 1});
    const auto added = static_cast<std::int64_t>(records.size());
    if (N + added > INT32_MAX) return s.fail(op, &db, "record count at its limit");
    // Never wrap and reuse one, and never write the next id that opening refuses.
    if (nextId + added >= INT32_MAX) return s.fail(op, &db, "record ids used up");
    const std::int64_t length = db.format.recordLength();
    if (db.format.recordOffset(N + added) > layout::kMaxFileLength) return s.fail(op, &db, "file at its size limit");

    std::vector<HeldLock> slotLocks(records.size());
    for (std::int64_t i = 0; i < added; ++i) {
        if (auto locked = slotLocks[static_cast<std::size_t>(i)].acquire(db.locks, db.format.recordOffset(N + i));
            !locked) {
            return s.failLock(op, db, locked);
        }
    }
    Bytes bytes(static_cast<std::size_t>(added * length), 0);
    for (std::int64_t i = 0; i < added; ++i) {
        std::uint8_t* record = bytes.data() + i * length;
        Impl::storeValues(db.format, *records[static_cast<std::size_t>(i)], record);
        storeI32(record, static_cast<std::int32_t>(nextId + i));
    }
    if (!s.appendRecords(op, db, bytes, N, countAndId, static_cast<std::int32_t>(nextId), added)) return false;
    db.highestId = static_cast<std::int32_t>(nextId + added - 1);
    db.cursor = N + added - 1;
    for (auto it = slotLocks.rbegin(); it != slotLocks.rend(); ++it) s.noteUnlock(op, db, it->release());
    s.noteUnlock(op, db, countLock.release());
    return true;
}

// The records, then (once they are on the disk) the count and next id: however the
// writes reach the disk, a count never takes in a record that is not there.
bool RecordStore::Impl::appendRecords(const char* op, Database& db, const Bytes& records, std::int64_t N,
                                      std::array<std::uint8_t, 8> countAndId, std::int32_t nextId, std::int64_t added) {
    const std::int64_t offset = db.format.recordOffset(N);
    const std::array<std::uint8_t, 8> before = countAndId;
    storeI32(countAndId.data(), static_cast<std::int32_t>(N + added));
    storeI32(countAndId.data() + 4, nextId + static_cast<std::int32_t>(added));
    bool countWritten = false;
    const bool done =
        writeAll(op, db, records.data(), records.size(), offset, "the record") && syncFile(op, db, "the record") &&
        (countWritten =
             writeAll(op, db, countAndId.data(), countAndId.size(), layout::kRecordCountOffset, "the record count")) &&
        syncFile(op, db, "the record count");
    if (done) return true;
    const std::string reason = failure;
    if (countWritten) (void)db.file->writeAt(before.data(), before.size(), layout::kRecordCountOffset);
    (void)db.file->truncate(offset);
    failure = reason;
    return false;
}

bool RecordStore::modifyRecord(const Values& values) { return impl_->modify(values, std::nullopt); }
bool RecordStore::modifyRecord(const Values& values, std::int32_t expectedId) {
    return impl_->modify(values, expectedId);
}
bool RecordStore::modifyRecord(const Values& values, std::int32_t expectedId, const std::function<bool()>& stillSo) {
    return impl_->modify(values, expectedId, &stillSo);
}

bool RecordStore::Impl::modify(const Values& values, std::optional<std::int32_t> expectedId,
                               const std::function<bool()>* stillSo) {
    Impl& s = *this;
    const char* op = "modifyRecord";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    if (db.cursor < 0) return s.fail(op, &db, "before the first record");
    if (auto why = s.checkValues(db.format, values)) return s.fail(op, &db, *why);

    const std::int64_t offset = db.format.recordOffset(db.cursor);
    HeldLock lock;
    if (auto locked = lock.acquire(db.locks, offset); !locked) return s.failLock(op, db, locked);
    if (db.format.recordLength() > kLargeField && !Impl::fitsInFile(db, offset, db.format.recordLength())) {
        return s.fail(op, &db, "no record at the cursor");
    }
    if (!s.settleIfCompacting(op, db)) return false;
    Bytes record(static_cast<std::size_t>(db.format.recordLength()));
    if (!s.readExactly(op, db, record.data(), record.size(), offset, "the record", "no record at the cursor") ||
        !s.isExpected(op, db, record.data(), expectedId) || !s.isStillSo(op, db, record, stillSo)) {
        return false;
    }
    const Bytes original = record;
    Impl::storeValues(db.format, values, record.data());
    // Everything but the RecordHeader, so the id and the deleted mark stay.
    constexpr auto skipHeader = static_cast<std::size_t>(layout::kRecordHeaderSize);
    if (record.size() > skipHeader) {
        if (!s.writeAll(op, db, record.data() + skipHeader, record.size() - skipHeader,
                        offset + layout::kRecordHeaderSize, "the record")) {
            return false;
        }
        if (!s.syncFile(op, db, "the record")) {
            // Not known to be on the disk: reported as failed, so put back as it was.
            (void)db.file->writeAt(original.data() + skipHeader, original.size() - skipHeader,
                                   offset + layout::kRecordHeaderSize);
            return false;
        }
    }
    s.noteUnlock(op, db, lock.release());
    return true;
}

bool RecordStore::deleteRecord() { return impl_->markDeleted(std::nullopt); }
bool RecordStore::deleteRecord(std::int32_t expectedId) { return impl_->markDeleted(expectedId); }

bool RecordStore::Impl::markDeleted(std::optional<std::int32_t> expectedId, const std::function<bool()>* stillSo) {
    Impl& s = *this;
    const char* op = "deleteRecord";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    if (db.cursor < 0) return s.fail(op, &db, "before the first record");

    const std::int64_t offset = db.format.recordOffset(db.cursor);
    HeldLock lock;
    if (auto locked = lock.acquire(db.locks, offset); !locked) return s.failLock(op, db, locked);
    if (!s.settleIfCompacting(op, db)) return false;
    // The whole record when it is to be compared, else its header.
    Bytes record(stillSo != nullptr ? static_cast<std::size_t>(db.format.recordLength()) : 4);
    if (!s.readExactly(op, db, record.data(), record.size(), offset, "the record header", "no record at the cursor") ||
        !s.isExpected(op, db, record.data(), expectedId) || !s.isStillSo(op, db, record, stillSo)) {
        return false;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::copy_n(record.begin(), bytes.size(), bytes.begin());
    const std::int32_t id = loadI32(bytes.data());
    if (id > 0) {
        storeI32(bytes.data(), -id);
        if (!s.writeAll(op, db, bytes.data(), bytes.size(), offset, "the deleted mark")) return false;
        if (!s.syncFile(op, db, "the deleted mark")) {
            storeI32(bytes.data(), id);
            (void)db.file->writeAt(bytes.data(), bytes.size(), offset);
            return false;
        }
    }
    s.noteUnlock(op, db, lock.release());
    return true;
}

bool RecordStore::removeRecord(std::int32_t expectedId, const std::function<bool()>& stillSo) {
    Impl& s = *impl_;
    const char* op = "removeRecord";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    // The whole file first: while another program holds any part of it, nothing is
    // marked, so the failure leaves the file as it was.
    HeldLock whole;
    if (auto locked = whole.acquire(db.locks, 0, true); !locked) return s.failLock(op, db, locked);
    if (!s.markDeleted(expectedId, &stillSo)) return false;
    if (!s.compactOrRoll(op, db, Drop::Marked)) {
        // A compaction left half done is the journal's to finish; otherwise the purge
        // moved nothing, or was taken to its end: the record gets its id back while it
        // is still there, and a record already gone was deleted after all.
        std::array<std::uint8_t, 4> version{};
        const auto got = db.file->readAt(version.data(), version.size(), layout::kVersionOffset);
        const bool halfDone = !got || *got != version.size() || loadU32(version.data()) == kCompactingVersion;
        if (halfDone || expectedId <= 0) return false;
        const std::string reason = s.failure;
        const Status status = s.status;
        if (s.unmark(db, expectedId)) {
            s.failure = reason;
            s.status = status;
            return false;
        }
    }
    s.noteUnlock(op, db, whole.release());
    return true;
}

bool RecordStore::Impl::unmark(Database& db, std::int32_t id) {
    const auto count = readCount("removeRecord", db);
    if (!count) return true;
    std::array<std::uint8_t, 4> header{};
    for (std::int64_t p = 0; p < *count; ++p) {
        const std::int64_t offset = db.format.recordOffset(p);
        if (const auto got = db.file->readAt(header.data(), header.size(), offset); !got || *got != header.size()) {
            return true;
        }
        if (loadI32(header.data()) != -id) continue;
        storeI32(header.data(), id);
        (void)db.file->writeAt(header.data(), header.size(), offset);
        return true;
    }
    return false;
}

bool RecordStore::whileAppending(const std::function<bool()>& body) {
    Impl& s = *impl_;
    const char* op = "whileAppending";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    HeldLock countLock;
    if (auto locked = countLock.acquire(db.locks, kCountLockOffset); !locked) return s.failLock(op, db, locked);
    if (!body()) return false;
    s.noteUnlock(op, db, countLock.release());
    return true;
}

bool RecordStore::purgeDeleted() {
    Impl& s = *impl_;
    if (!s.current) return s.fail("purgeDeleted", nullptr, "no current database");
    return s.compactOrRoll("purgeDeleted", *s.current, Drop::Marked);
}

bool RecordStore::Impl::finishInterrupted(const char* op, Database& db) {
    const auto journal = readJournal(fs, journalPathOf(db.native));
    std::array<std::uint8_t, 4> count{};
    if (!readExactly(op, db, count.data(), count.size(), layout::kRecordCountOffset, "the record count",
                     "no record count")) {
        return false;
    }
    const std::int64_t N = std::max<std::int32_t>(0, loadI32(count.data()));
    // Records a copy that knows no journal added meanwhile stand behind the planned ones
    // and go along with them.
    if (!journal || journal->plan.recordLength != db.format.recordLength() ||
        journal->plan.firstRecord != db.format.firstRecordOffset() || N < journal->plan.recordCount) {
        return fail(op, &db, "a purge stopped part-way left no journal that fits");
    }
    return compact(op, db, journal->plan.drop, &*journal);
}

bool RecordStore::Impl::settle(const char* op, Database& db) {
    HeldLock whole;
    if (auto locked = whole.acquire(db.locks, 0, true); !locked) return failLock(op, db, locked);
    const std::int64_t cursor = db.cursor;
    const bool done = finishInterrupted(op, db);
    db.cursor = cursor;
    if (done) noteUnlock(op, db, whole.release());
    return done;
}

bool RecordStore::Impl::compactOrRoll(const char* op, Database& db, Drop drop) {
    const std::int64_t cursor = db.cursor;
    if (compact(op, db, drop)) return true;
    // Stopped by a failed call with records half moved: taken to the end from the
    // journal when the file lets it, so that this copy goes on with a whole table. The
    // operation still failed.
    const std::string reason = failure;
    const bool busy = failureWasBusy;
    std::array<std::uint8_t, 4> version{};
    const auto got = db.file->readAt(version.data(), version.size(), layout::kVersionOffset);
    if (got && *got == version.size() && loadU32(version.data()) == kCompactingVersion) {
        (void)finishInterrupted(op, db);
    }
    db.cursor = cursor;
    failure = reason;
    failureWasBusy = busy;
    return false;
}

// The records behind the first dropped one move forward batch by batch, each kept
// record written once. A batch's write may cover records of the batch itself that are
// not yet anywhere else; before it goes out, the journal beside the file holds those
// bytes and where the batch starts, and is on the disk; the write is on the disk before
// the next batch's step is journalled. The version word says a compaction is under way
// from the first write to the last: the next opener puts the journalled bytes back and
// goes on from that batch (`resume`), and a reader that knows no journal refuses the
// file rather than read it half moved. The lower count and the version come last in
// one write, then the cut, then the journal goes.
bool RecordStore::Impl::compact(const char* op, Database& db, Drop drop, const FoundJournal* resume) {
    HeldLock whole;
    if (auto locked = whole.acquire(db.locks, 0, true); !locked) return failLock(op, db, locked);
    std::array<std::uint8_t, layout::kFileHeaderSize> header{};
    if (!readExactly(op, db, header.data(), header.size(), 0, "the header", "no header")) return false;
    if (!resume && loadU32(header.data() + layout::kVersionOffset) == kCompactingVersion) {
        // Another copy stopped in the middle of a compaction while this one had the file
        // open: that one is finished first.
        if (!finishInterrupted(op, db)) return false;
        return compact(op, db, drop);
    }
    const std::int64_t N = std::max<std::int32_t>(0, loadI32(header.data() + layout::kRecordCountOffset));
    const std::int64_t length = db.format.recordLength();
    const std::int64_t batch = std::max<std::int64_t>(1, kPurgeBatchBytes / length);
    Bytes& buffer = batchBuffer;
    if (buffer.size() < static_cast<std::size_t>(std::min(batch, N) * length)) {
        buffer.resize(static_cast<std::size_t>(std::min(batch, N) * length));
    }
    std::vector<bool>& keep = keepFlags;
    std::unordered_set<std::int32_t> seen;  // the live ids met so far (Drop::Repeated)
    const auto drops = [&](const std::uint8_t* record) {
        const std::int32_t id = loadI32(record);
        return drop == Drop::Marked ? id < 0 : id > 0 && !seen.insert(id).second;
    };

    std::optional<JournalWriter> journal;
    const std::string journalPath = journalPathOf(db.native);
    std::int64_t kept = 0;  // records kept so far, in place at the front
    std::int64_t from = 0;  // the first batch to look at
    if (resume) {
        const CompactionStep& step = resume->last;
        if (!writeAll(op, db, step.saved.data(), step.saved.size(), step.savedOffset, "the journalled records") ||
            !syncFile(op, db, "the journalled records")) {
            return false;
        }
        auto reopened = JournalWriter::resume(fs, journalPath, resume->end, step.sequence);
        if (!reopened) return fail(op, &db, "reopening the journal", reopened.error());
        journal.emplace(std::move(*reopened));
        kept = step.keptBefore;
        from = step.batchStart;
        // The ids in place in front count as met.
        for (std::int64_t start = 0; drop == Drop::Repeated && start < kept; start += batch) {
            const std::int64_t inBatch = std::min(batch, kept - start);
            if (!readExactly(op, db, buffer.data(), static_cast<std::size_t>(inBatch * length),
                             db.format.recordOffset(start), "records", "file shorter than its record count")) {
                return false;
            }
            for (std::int64_t i = 0; i < inBatch; ++i) (void)drops(buffer.data() + i * length);
        }
    }

    for (std::int64_t start = from; start < N; start += batch) {
        const std::int64_t inBatch = std::min(batch, N - start);
        const auto bytes = static_cast<std::size_t>(inBatch * length);
        if (!readExactly(op, db, buffer.data(), bytes, db.format.recordOffset(start), "records",
                         "file shorter than its record count")) {
            return false;
        }
        keep.assign(static_cast<std::size_t>(inBatch), true);
        std::int64_t keptHere = 0;
        std::int64_t firstDropped = -1;
        for (std::int64_t i = 0; i < inBatch; ++i) {
            if (drops(buffer.data() + i * length)) {
                keep[static_cast<std::size_t>(i)] = false;
                if (firstDropped < 0) firstDropped = i;
            } else {
                ++keptHere;
            }
        }
        // Before the first drop the records are already where they belong.
        const std::int64_t inPlace = kept == start ? (firstDropped < 0 ? inBatch : firstDropped) : 0;
        if (inPlace == inBatch) {
            kept += inBatch;
            continue;
        }
        const std::int64_t destination = kept + inPlace;  // the first slot this batch writes
        const std::int64_t destinationEnd = kept + keptHere;

        // The slots from the batch's own start on that the write covers: their records
        // exist nowhere else until the write is on the disk.
        CompactionStep step;
        step.batchStart = start;
        step.keptBefore = kept;
        const std::int64_t savedFrom = std::max(destination, start);
        step.savedOffset = db.format.recordOffset(savedFrom);
        if (destinationEnd > savedFrom) {
            const std::uint8_t* at = buffer.data() + (savedFrom - start) * length;
            step.saved.assign(at, at + (destinationEnd - savedFrom) * length);
        }
        if (!journal) {
            const CompactionPlan plan{N, length, db.format.firstRecordOffset(), drop};
            step.sequence = 1;
            auto created = JournalWriter::create(fs, journalPath, plan, step);
            if (!created) return fail(op, &db, "writing the journal", created.error());
            journal.emplace(std::move(*created));
            std::array<std::uint8_t, 4> version{};
            storeU32(version.data(), kCompactingVersion);
            if (!writeAll(op, db, version.data(), version.size(), layout::kVersionOffset, "the version") ||
                !syncFile(op, db, "the version")) {
                return false;
            }
        } else if (auto appended = journal->append(std::move(step)); !appended) {
            return fail(op, &db, "writing the journal", appended.error());
        }

        // The kept records behind those in place, closed up at the front of the buffer.
        std::int64_t to = inPlace;
        for (std::int64_t i = inPlace; i < inBatch; ++i) {
            if (!keep[static_cast<std::size_t>(i)]) continue;
            if (i != to) std::memmove(buffer.data() + to * length, buffer.data() + i * length, length);
            ++to;
        }
        const auto moved = static_cast<std::size_t>((keptHere - inPlace) * length);
        if (!writeAll(op, db, buffer.data() + inPlace * length, moved, db.format.recordOffset(destination),
                      "records") ||
            !syncFile(op, db, "records")) {
            return false;
        }
        kept += keptHere;
    }

    if (journal) {
        // Version and count in one write: from here the file is an ordinary database.
        storeU32(header.data() + layout::kVersionOffset, layout::kFormatVersion);
        storeI32(header.data() + layout::kRecordCountOffset, static_cast<std::int32_t>(kept));
        constexpr auto from4 = static_cast<std::size_t>(layout::kVersionOffset);
        constexpr auto to20 = static_cast<std::size_t>(layout::kRecordCountOffset + 4);
        if (!writeAll(op, db, header.data() + from4, to20 - from4, layout::kVersionOffset, "the record count") ||
            !syncFile(op, db, "the record count")) {
            return false;
        }
        // The cut needs no sync of its own: records left behind the count by a stop
        // repeat kept ids or are marked, and the next open drops them.
        if (auto cut = db.file->truncate(db.format.recordOffset(kept)); !cut) {
            return fail(op, &db, "cutting the file", cut.error());
        }
        // A journal left behind is stale and harmless: the version word no longer points to it.
        if (auto removed = journal->remove(); !removed) fail(op, &db, "removing the journal", removed.error());
    }
    db.cursor = 0;
    noteUnlock(op, db, whole.release());
    return true;
}

std::optional<std::vector<RepeatedRecord>> RecordStore::findRepeatedRecords() {
    Impl& s = *impl_;
    const char* op = "findRepeatedRecords";
    if (!s.current) {
        s.fail(op, nullptr, "no current database");
        return std::nullopt;
    }
    Database& db = *s.current;
    HeldLock whole;
    if (auto locked = whole.acquire(db.locks, 0, true); !locked) {
        s.failLock(op, db, locked);
        return std::nullopt;
    }
    const auto count = s.readCount(op, db);
    if (!count) return std::nullopt;
    const std::int64_t length = db.format.recordLength();
    const std::int64_t batch = std::max<std::int64_t>(1, kPurgeBatchBytes / length);
    Bytes buffer(static_cast<std::size_t>(std::min(batch, *count) * length));
    std::unordered_map<std::int32_t, std::int64_t> first;  // live id -> its first position
    std::vector<RepeatedRecord> repeated;
    for (std::int64_t start = 0; start < *count; start += batch) {
        const std::int64_t inBatch = std::min(batch, *count - start);
        if (!s.readExactly(op, db, buffer.data(), static_cast<std::size_t>(inBatch * length),
                           db.format.recordOffset(start), "records", "file shorter than its record count")) {
            return std::nullopt;
        }
        for (std::int64_t i = 0; i < inBatch; ++i) {
            const std::uint8_t* record = buffer.data() + i * length;
            const std::int32_t id = loadI32(record);
            if (id <= 0) continue;
            const auto [it, isNew] = first.emplace(id, start + i);
            if (isNew) continue;
            // The first copy is read again only for the comparison; such files are rare.
            Bytes earlier(static_cast<std::size_t>(length));
            if (!s.readExactly(op, db, earlier.data(), earlier.size(), db.format.recordOffset(it->second), "a record",
                               "file shorter than its record count")) {
                return std::nullopt;
            }
            repeated.push_back({static_cast<int>(start + i + 1), static_cast<int>(it->second + 1), id,
                                std::equal(earlier.begin(), earlier.end(), record)});
        }
    }
    s.noteUnlock(op, db, whole.release());
    return repeated;
}

bool RecordStore::removeRepeatedRecords() {
    Impl& s = *impl_;
    if (!s.current) return s.fail("removeRepeatedRecords", nullptr, "no current database");
    return s.compactOrRoll("removeRepeatedRecords", *s.current, Drop::Repeated);
}

bool RecordStore::lastFindFailed() const { return impl_->findFailed; }

bool RecordStore::find(const std::function<bool()>& condition) { return impl_->find(condition); }

std::optional<std::int32_t> RecordStore::recordId() {
    Impl& s = *impl_;
    if (!s.current) return std::nullopt;
    Database& db = *s.current;
    if (db.underTest) return loadI32(db.underTest->data());
    if (db.cursor < 0) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    if (const auto got = db.file->readAt(bytes.data(), bytes.size(), db.format.recordOffset(db.cursor));
        !got || *got != bytes.size()) {
        return std::nullopt;
    }
    return loadI32(bytes.data());
}

std::optional<RecordStore::ContentStamp> RecordStore::contentStamp() {
    Impl& s = *impl_;
    if (!s.current) return std::nullopt;
    Database& db = *s.current;
    const auto state = db.file->state();
    if (!state) return std::nullopt;
    std::array<std::uint8_t, layout::kFileHeaderSize> header{};
    if (const auto got = db.file->readAt(header.data(), header.size(), 0); !got || *got != header.size()) {
        return std::nullopt;
    }
    Watch& w = db.watch;
    const auto now = s.fs.now();
    if (!w.valid || *state != w.state || header != w.header) {
        w.valid = true;
        w.state = *state;
        w.header = header;
        ++w.generation;
        w.records.reset();
        w.compared = now;
    } else if (now - w.compared >= kRecordCompareInterval) {
        // The length, times and header can stay the same over a change (a record
        // rewritten within the clock's tick): now and then the records themselves.
        w.compared = now;
        if (const auto records = s.hashRecords(db)) {
            if (w.records && *w.records != *records) ++w.generation;
            w.records = records;
        }
    }
    return ContentStamp{state->length, w.generation};
}

// The count and the counted records, as a full find reads them; unlocked.
std::optional<std::uint64_t> RecordStore::Impl::hashRecords(Database& db) {
    std::array<std::uint8_t, 4> count{};
    if (const auto got = db.file->readAt(count.data(), count.size(), layout::kRecordCountOffset);
        !got || *got != count.size()) {
        return std::nullopt;
    }
    const std::int64_t N = std::max<std::int32_t>(0, loadI32(count.data()));
    storeI32(count.data(), static_cast<std::int32_t>(N));
    ContentHash hash;
    hash.add(count.data(), count.size());
    const std::int64_t end = db.format.recordOffset(N);
    if (scratch.size() < 65536) scratch.resize(65536);
    for (std::int64_t at = db.format.firstRecordOffset(); at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, 65536));
        const auto got = db.file->readAt(scratch.data(), want, at);
        if (!got || *got == 0) return std::nullopt;
        hash.add(scratch.data(), *got);
        at += static_cast<std::int64_t>(*got);
    }
    return hash.value();
}

RecordStore::OpenChanges RecordStore::openChanges() const {
    return impl_->current ? impl_->current->opened : OpenChanges{};
}

bool RecordStore::Impl::find(const std::function<bool()>& condition) {
    Impl& s = *this;
    const char* op = "find";
    s.findFailed = true;  // until the scan has run to its end or a hit
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    HeldLock countLock;
    if (auto locked = countLock.acquire(db.locks, kCountLockOffset); !locked) return s.failLock(op, db, locked);
    const std::int64_t p0 = db.cursor;
    const auto count = s.readCount(op, db);
    if (!count) return false;
    const std::int64_t N = *count;

    // Puts back the cursor and the record under test however the scan ends.
    struct Restore {
        Database& db;
        std::int64_t p0;
        const Bytes* outerUnderTest;
        bool found = false;
        ~Restore() {
            db.underTest = outerUnderTest;
            if (!found) db.cursor = p0;
        }
    } restore{db, p0, db.underTest};

    const std::int64_t length = db.format.recordLength();
    const std::int64_t from = std::max<std::int64_t>(p0, 0);
    Bytes record(from < N ? static_cast<std::size_t>(length) : 0);
    // A scan of every record gives the change tick the records to compare with.
    std::optional<ContentHash> hash;
    if (from == 0) {
        std::array<std::uint8_t, 4> count{};
        storeI32(count.data(), static_cast<std::int32_t>(N));
        hash.emplace().add(count.data(), count.size());
    }
    for (std::int64_t p = from; p < N; ++p) {
        const std::int64_t offset = db.format.recordOffset(p);
        HeldLock recordLock;
        if (auto locked = recordLock.acquire(db.locks, offset); !locked) return s.failLock(op, db, locked);
        if (!s.readExactly(op, db, record.data(), record.size(), offset, "a record", "a record cut off")) return false;
        if (hash) hash->add(record.data(), record.size());
        db.cursor = p;
        db.underTest = &record;
        const bool hit = condition();
        db.underTest = restore.outerUnderTest;
        if (hit) {
            db.cursor = p;
            restore.found = true;
            s.findFailed = false;
            s.noteUnlock(op, db, recordLock.release());
            s.noteUnlock(op, db, countLock.release());
            return true;
        }
    }
    s.findFailed = false;
    if (hash && db.watch.valid) db.watch.records = hash->value();
    return false;
}

}  // namespace tv::store
