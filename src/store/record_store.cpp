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
#include "field_values.h"
#include "lock_table.h"
#include "path_rules.h"
#include "store/database_file.h"
#include "store/file_system.h"
#include "store/table.h"

namespace tv::store {

namespace {

constexpr std::int64_t kCountLockOffset = layout::kRecordCountOffset;
constexpr std::int64_t kPurgeBatchBytes = 163840;
// A purge batch's runs of kept records go out in one gathered write straight from the
// read buffer; a run shorter than this is copied up behind the piece before it instead,
// since each piece costs the kernel more than copying a couple of KB does.
constexpr std::size_t kOwnPieceBytes = 2048;
constexpr auto kBusyWaitLimit = std::chrono::milliseconds(2000);
// Above this many bytes a read first checks that the file holds them, so that a file
// with enormous records costs no enormous buffer for a record that is not there.
constexpr std::int64_t kLargeField = 1 << 16;

struct Database {
    explicit Database(std::unique_ptr<File> f) : file(std::move(f)), locks(*file) {}

    std::unique_ptr<File> file;
    LockTable locks;
    Text fullPath;
    Text baseName;
    Text alias;
    DatabaseFile format;
    std::int64_t cursor = 0;           // p: -1 before the first record, N at the end
    const Bytes* underTest = nullptr;  // the record find is testing, if any
};

// Which records a compaction of the file drops.
enum class Drop {
    Marked,    // those marked deleted (purgeDeleted)
    Repeated,  // every later record with a live id an earlier one holds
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
    Bytes droppedRecords;         // the records a purge dropped so far, reused
    std::vector<bool> keepFlags;  // which records of a purge batch stay, reused
    bool findFailed = false;
    std::vector<std::span<const std::uint8_t>> batchPieces;  // the pieces of a purge batch's write, reused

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
    std::optional<std::int64_t> readCount(const char* operation, Database& db) {
        std::array<std::uint8_t, 4> bytes{};
        if (!readExactly(operation, db, bytes.data(), bytes.size(), layout::kRecordCountOffset, "the record count",
                         "no record count")) {
            return std::nullopt;
        }
        return std::max<std::int64_t>(0, loadI32(bytes.data()));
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
    bool modify(const Values& values, std::optional<std::int32_t> expectedId,
                const std::function<bool()>* stillSo = nullptr);
    bool markDeleted(std::optional<std::int32_t> expectedId);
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
    bool compact(const char* operation, Database& db, Drop drop);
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

    HeldLock whole;
    if (auto locked = whole.acquire(db->locks, 0, true); !locked) return failLock(op, *db, locked);
    File& f = *db->file;
    const auto size = f.size();
    if (!size) return fail(op, full, "size", size.error());

    std::array<std::uint8_t, layout::kFileHeaderSize> headerBytes{};
    if (!readExactly(op, *db, headerBytes.data(), headerBytes.size(), 0, "the header",
                     "not a database: shorter than a file header")) {
        return false;
    }
    if (auto why = checkHeader(headerBytes)) return fail(op, full, "not a database: " + *why);
    FileHeader header = FileHeader::decode(headerBytes);

    std::array<std::uint8_t, 4> countBytes{};
    if (!readExactly(op, *db, countBytes.data(), countBytes.size(), layout::kFieldCountOffset, "the field count",
                     "not a database: no field count")) {
        return false;
    }
    const std::int32_t fieldCount = loadI32(countBytes.data());
    if (fieldCount < 1) return fail(op, full, "not a database: field count below 1");
    const std::int64_t descriptorBytes = layout::kDescriptorSize * fieldCount;
    // Checked against the length before anything is allocated for them.
    if (layout::kDescriptorsOffset + descriptorBytes > *size)
        return fail(op, full, "not a database: descriptors cut off");
    Bytes descriptors(static_cast<std::size_t>(descriptorBytes));
    if (!readExactly(op, *db, descriptors.data(), descriptors.size(), layout::kDescriptorsOffset, "the descriptors",
                     "not a database: descriptors cut off")) {
        return false;
    }
    std::vector<FieldDescriptor> fields;
    if (auto why = checkDescriptors(header, descriptors, fields)) return fail(op, full, "not a database: " + *why);

    // Repair the length: the count no higher than the whole records present, and
    // nothing behind the last counted record.
    db->format.header = header;
    db->format.fields = std::move(fields);
    const std::int64_t first = db->format.firstRecordOffset();
    const std::int64_t present = (*size - first) / header.recordLength;
    if (present < header.recordCount) {
        std::array<std::uint8_t, 4> bytes{};
        storeI32(bytes.data(), static_cast<std::int32_t>(present));
        if (!writeAll(op, *db, bytes.data(), bytes.size(), layout::kRecordCountOffset, "the repaired record count")) {
            return false;
        }
        db->format.header.recordCount = static_cast<std::int32_t>(present);
    }
    const std::int64_t length = db->format.recordOffset(db->format.header.recordCount);
    if (*size != length) {
        if (auto cut = f.truncate(length); !cut) return fail(op, full, "cutting the file to its records", cut.error());
    }
    noteUnlock(op, *db, whole.release());

    db->baseName = baseNameOf(full);
    db->alias = alias;
    db->cursor = 0;
    databases.push_back(std::move(db));
    current = databases.back().get();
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

bool RecordStore::addRecord(const Values& values) {
    Impl& s = *impl_;
    const char* op = "addRecord";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    if (auto why = s.checkValues(db.format, values)) return s.fail(op, &db, *why);

    HeldLock countLock;
    if (auto locked = countLock.acquire(db.locks, kCountLockOffset); !locked) return s.failLock(op, db, locked);
    std::array<std::uint8_t, 8> countAndId{};
    if (!s.readExactly(op, db, countAndId.data(), countAndId.size(), layout::kRecordCountOffset, "the record count",
                       "no record count")) {
        return false;
    }
    const std::int64_t N = std::max<std::int32_t>(0, loadI32(countAndId.data()));
    const std::int32_t nextId = std::max<std::int32_t>(1, loadI32(countAndId.data() + 4));
    if (N == INT32_MAX) return s.fail(op, &db, "record count at its limit");
    if (nextId == INT32_MAX) return s.fail(op, &db, "record ids used up");  // never wrap and reuse one

    const std::int64_t offset = db.format.recordOffset(N);
    HeldLock slotLock;
    if (auto locked = slotLock.acquire(db.locks, offset); !locked) return s.failLock(op, db, locked);
    Bytes record(static_cast<std::size_t>(db.format.recordLength()), 0);
    Impl::storeValues(db.format, values, record.data());
    storeI32(record.data(), nextId);

    // The record first, then the count: a stop in between leaves an uncounted record
    // that the next open cuts off. On a failure here the length is put back.
    storeI32(countAndId.data(), static_cast<std::int32_t>(N + 1));
    storeI32(countAndId.data() + 4, nextId + 1);
    if (!s.writeAll(op, db, record.data(), record.size(), offset, "the record") ||
        !s.writeAll(op, db, countAndId.data(), countAndId.size(), layout::kRecordCountOffset, "the record count")) {
        const std::string reason = s.failure;
        (void)db.file->truncate(offset);
        s.failure = reason;
        return false;
    }
    db.cursor = N;
    s.noteUnlock(op, db, slotLock.release());
    s.noteUnlock(op, db, countLock.release());
    return true;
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
    Bytes record(static_cast<std::size_t>(db.format.recordLength()));
    if (!s.readExactly(op, db, record.data(), record.size(), offset, "the record", "no record at the cursor") ||
        !s.isExpected(op, db, record.data(), expectedId)) {
        return false;
    }
    if (stillSo != nullptr) {
        const Bytes* outer = db.underTest;
        db.underTest = &record;
        const bool still = (*stillSo)();
        db.underTest = outer;
        if (!still) return s.fail(op, &db, "the record no longer is as expected");
    }
    Impl::storeValues(db.format, values, record.data());
    // Everything but the RecordHeader, so the id and the deleted mark stay.
    constexpr auto skipHeader = static_cast<std::size_t>(layout::kRecordHeaderSize);
    if (record.size() > skipHeader && !s.writeAll(op, db, record.data() + skipHeader, record.size() - skipHeader,
                                                  offset + layout::kRecordHeaderSize, "the record")) {
        return false;
    }
    s.noteUnlock(op, db, lock.release());
    return true;
}

bool RecordStore::deleteRecord() { return impl_->markDeleted(std::nullopt); }
bool RecordStore::deleteRecord(std::int32_t expectedId) { return impl_->markDeleted(expectedId); }

bool RecordStore::Impl::markDeleted(std::optional<std::int32_t> expectedId) {
    Impl& s = *this;
    const char* op = "deleteRecord";
    if (!s.current) return s.fail(op, nullptr, "no current database");
    Database& db = *s.current;
    if (db.cursor < 0) return s.fail(op, &db, "before the first record");

    const std::int64_t offset = db.format.recordOffset(db.cursor);
    HeldLock lock;
    if (auto locked = lock.acquire(db.locks, offset); !locked) return s.failLock(op, db, locked);
    std::array<std::uint8_t, 4> bytes{};
    if (!s.readExactly(op, db, bytes.data(), bytes.size(), offset, "the record header", "no record at the cursor") ||
        !s.isExpected(op, db, bytes.data(), expectedId)) {
        return false;
    }
    const std::int32_t id = loadI32(bytes.data());
    if (id > 0) {
        storeI32(bytes.data(), -id);
        if (!s.writeAll(op, db, bytes.data(), bytes.size(), offset, "the deleted mark")) return false;
    }
    s.noteUnlock(op, db, lock.release());
    return true;
}

bool RecordStore::purgeDeleted() {
    Impl& s = *impl_;
    if (!s.current) return s.fail("purgeDeleted", nullptr, "no current database");
    return s.compact("purgeDeleted", *s.current, Drop::Marked);
}

// The records behind the first dropped one move forward batch by batch. Each batch goes
// out in one gathered write covering the slots from the first one not yet in place to
// the batch's end: the batch's kept records, then every record dropped so far. So after
// any call the file holds each of its records exactly once, the kept ones in their
// order and the dropped ones behind them: a stop leaves no record twice. The lower
// count comes only after the last batch, and the cut last.
bool RecordStore::Impl::compact(const char* op, Database& db, Drop drop) {
    HeldLock whole;
    if (auto locked = whole.acquire(db.locks, 0, true); !locked) return failLock(op, db, locked);
    const auto count = readCount(op, db);
    if (!count) return false;
    const std::int64_t N = *count;
    const std::int64_t length = db.format.recordLength();
    const std::int64_t batch = std::max<std::int64_t>(1, kPurgeBatchBytes / length);
    Bytes& buffer = batchBuffer;
    if (buffer.size() < static_cast<std::size_t>(std::min(batch, N) * length)) {
        buffer.resize(static_cast<std::size_t>(std::min(batch, N) * length));
    }
    std::vector<std::span<const std::uint8_t>>& pieces = batchPieces;
    Bytes& dropped = droppedRecords;  // every record dropped so far, in file order
    dropped.clear();
    std::vector<bool>& keep = keepFlags;
    std::unordered_set<std::int32_t> seen;  // the live ids met so far (Drop::Repeated)

    std::int64_t kept = 0;  // records kept so far, in place at the front
    for (std::int64_t start = 0; start < N; start += batch) {
        const std::int64_t inBatch = std::min(batch, N - start);
        const auto bytes = static_cast<std::size_t>(inBatch * length);
        if (!readExactly(op, db, buffer.data(), bytes, db.format.recordOffset(start), "records",
                         "file shorter than its record count")) {
            return false;
        }
        keep.assign(static_cast<std::size_t>(inBatch), true);
        for (std::int64_t i = 0; i < inBatch; ++i) {
            const std::uint8_t* record = buffer.data() + i * length;
            const std::int32_t id = loadI32(record);
            const bool drops = drop == Drop::Marked ? id < 0 : id > 0 && !seen.insert(id).second;
            if (drops) {
                keep[static_cast<std::size_t>(i)] = false;
                dropped.insert(dropped.end(), record, record + length);
            }
        }
        if (dropped.empty()) {
            kept += inBatch;  // nothing dropped yet: every record is where it belongs
            continue;
        }

        // The kept records behind those already in place, as pieces of the buffer.
        pieces.clear();
        std::uint8_t* piece = nullptr;  // the last piece, not yet in `pieces`
        std::size_t pieceBytes = 0;
        std::int64_t keptHere = 0;
        std::int64_t inPlace = 0;
        for (std::int64_t i = 0; i < inBatch;) {
            if (!keep[static_cast<std::size_t>(i)]) {
                ++i;
                continue;
            }
            std::int64_t end = i + 1;
            while (end < inBatch && keep[static_cast<std::size_t>(end)]) ++end;
            const auto runBytes = static_cast<std::size_t>((end - i) * length);
            std::uint8_t* const run = buffer.data() + i * length;
            if (kept == start && i == 0) {
                inPlace = end;  // before the first drop the records are already where they belong
            } else if (piece == nullptr || runBytes >= kOwnPieceBytes) {
                if (piece != nullptr) pieces.emplace_back(piece, pieceBytes);
                piece = run;
                pieceBytes = runBytes;
            } else {
                std::memmove(piece + pieceBytes, run, runBytes);
                pieceBytes += runBytes;
            }
            keptHere += end - i;
            i = end;
        }
        if (piece != nullptr) pieces.emplace_back(piece, pieceBytes);
        pieces.emplace_back(dropped.data(), dropped.size());
        if (auto put = db.file->writeGather(pieces, db.format.recordOffset(kept + inPlace)); !put) {
            return fail(op, &db, "writing records", put.error());
        }
        kept += keptHere;
    }

    if (kept != N) {
        std::array<std::uint8_t, 4> bytes{};
        storeI32(bytes.data(), static_cast<std::int32_t>(kept));
        if (!writeAll(op, db, bytes.data(), bytes.size(), layout::kRecordCountOffset, "the record count")) return false;
        if (auto cut = db.file->truncate(db.format.recordOffset(kept)); !cut) {
            return fail(op, &db, "cutting the file", cut.error());
        }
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
    return s.compact("removeRepeatedRecords", *s.current, Drop::Repeated);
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
    File& file = *s.current->file;
    const auto length = file.size();
    if (!length) return std::nullopt;
    // FNV-1a over the bytes, read in pieces of a reused buffer.
    std::uint64_t hash = 14695981039346656037ULL;
    if (s.scratch.size() < 65536) s.scratch.resize(65536);
    for (std::int64_t at = 0; at < *length;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(*length - at, 65536));
        const auto got = file.readAt(s.scratch.data(), want, at);
        if (!got || *got == 0) return std::nullopt;
        for (std::size_t i = 0; i < *got; ++i) hash = (hash ^ s.scratch[i]) * 1099511628211ULL;
        at += static_cast<std::int64_t>(*got);
    }
    return ContentStamp{*length, hash};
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
    for (std::int64_t p = from; p < N; ++p) {
        const std::int64_t offset = db.format.recordOffset(p);
        HeldLock recordLock;
        if (auto locked = recordLock.acquire(db.locks, offset); !locked) return s.failLock(op, db, locked);
        if (!s.readExactly(op, db, record.data(), record.size(), offset, "a record", "a record cut off")) return false;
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
    return false;
}

}  // namespace tv::store
