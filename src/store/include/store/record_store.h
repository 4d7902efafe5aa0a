// The record store: database files opened under aliases, one current database, a
// cursor per database, and every change on disk before the operation returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/text.h"
#include "store/status.h"

namespace tv::store {

class FileSystem;  // the seam every file system call goes through (store/file_system.h)
class Table;       // one open database as a handle of its own (store/table.h)

// Field type codes of the database file format.
enum class FieldType : std::int32_t {
    Byte = 1,       // unsigned 8-bit
    Short = 2,      // signed 16-bit
    Integer = 3,    // signed 32-bit
    Long = 4,       // signed 64-bit
    Single = 5,     // float
    Double = 6,     // double
    Logical = 7,    // one byte, non-zero is true
    DateTime = 8,   // double, days since 1899-12-30
    Routine = 9,    // 4-byte reference
    Text = 10,      // GBK text of the descriptor's width
    Binary = 11,    // 4-byte reference into a companion file
    LongText = 12,  // 4-byte reference into a companion file
};

// A value handed to addRecord/modifyRecord, carrying its own kind: 8-bit (counted as
// unsigned), 16-, 32- and 64-bit integers, single and double floats, logical, text.
using Value = std::variant<std::uint8_t, std::int16_t, std::int32_t, std::int64_t, float, double, bool, Text>;

// One value per field in descriptor order; an omitted value leaves its field alone.
using Values = std::vector<std::optional<Value>>;

// A value read from a field, in the field's own kind. Byte, Short, Integer, Long,
// Single and Double give the matching alternative of Value; Logical gives bool; Text
// gives Text; DateTime gives double; Routine, Binary and LongText give their 4-byte
// reference as std::int32_t.
struct FieldValue {
    FieldType type;
    Value value;

    [[nodiscard]] bool isNumber() const { return type >= FieldType::Byte && type <= FieldType::Double; }
    // The value as a double; only meaningful when isNumber().
    [[nodiscard]] double asNumber() const;
};

// A record holding the same live id as an earlier record of its file: what an interrupted
// purge of an earlier version of the store left behind.
struct RepeatedRecord {
    int recordNumber;       // the later copy
    int firstRecordNumber;  // the first record with that id
    std::int32_t id;
    bool identical;  // every byte equal to the first copy
};

class RecordStore {
public:
    // Uses the real file system.
    RecordStore();
    // Uses the given seam (tests inject failures through it); it must outlive the store.
    explicit RecordStore(FileSystem& fileSystem);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Opens an existing database file (never creates one) and makes it current with
    // its cursor on record 1. Fails on an empty path, a path already open (compared
    // case-insensitively), an invalid alias, a missing file, a lock held elsewhere, a
    // file that is not a database or one larger than 64 MiB. A purge that stopped
    // part-way is taken to its end first; then the count is made to hold every whole
    // record present that can be one (openChanges tells what changed).
    [[nodiscard]] bool openDatabase(const Text& path, const Text& alias);
    // openDatabase for a file named as the system names it (an absolute UTF-8 path, the
    // extension included), so that a folder whose name has no GBK form can be used. The
    // file's own name must have a GBK form; the folder's bytes stand for the folder in
    // the already-open compare and the full-path pass of selectDatabase.
    [[nodiscard]] bool openDatabaseAt(const std::string& nativePath, const Text& alias);
    // The database of the file at `nativePath` (as openDatabaseAt names it) as a table
    // handle: opened now, or the one opened before for that path. A lock held elsewhere
    // is waited for up to `busyTimeout`, which the handle keeps for all its operations
    // (Table::setBusyTimeout). Which database is current does not change. The handle
    // stays valid for as long as the store lives.
    [[nodiscard]] Result<Table> openTable(const std::string& nativePath, const Text& alias,
                                          std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(0));
    // The current database as a table handle (no busy wait); none before the first open.
    [[nodiscard]] std::optional<Table> currentTable();
    // Makes current the most recently opened database whose alias, then file name
    // without directory and extension, then full path equals `name` (ASCII case ignored).
    [[nodiscard]] bool selectDatabase(const Text& name);

    // Records in the file, those marked deleted included; 0 with no current database.
    int recordCount();
    void goFirst();
    bool skip(int n = 1);
    // Cursor position + 1; 0 with no current database.
    int recordNumber();
    bool goTo(int recordNumber);

    // The field's value of the record under test during find, else of the current
    // record (the zero value of the field's kind before the first or at the end
    // position). With no current database or a field number outside 1..field count
    // this is a fatal error.
    FieldValue readField(int fieldNumber);

    [[nodiscard]] bool addRecord(const Values& values);
    // Adds the records one after another as addRecord would, all of them or none: they
    // are written and on the disk before the count takes them in, once for the batch.
    // The cursor goes to the last one.
    [[nodiscard]] bool addRecords(const std::vector<Values>& records);
    [[nodiscard]] bool modifyRecord(const Values& values);
    [[nodiscard]] bool deleteRecord();
    // The same, acting only when the record at the cursor still carries `expectedId` (its
    // RecordHeader: the id, or its negation once marked), checked under the record's
    // lock; otherwise they change nothing and lastFailureWasOtherRecord() tells why.
    [[nodiscard]] bool modifyRecord(const Values& values, std::int32_t expectedId);
    [[nodiscard]] bool deleteRecord(std::int32_t expectedId);
    // modifyRecord with `expectedId` that also runs `stillSo` on the record as it is read
    // under its lock (readField reads that record meanwhile) and writes only when it
    // returns true: a change that depends on the record's other fields, safe beside
    // another copy. A false from `stillSo` fails with nothing written.
    [[nodiscard]] bool modifyRecord(const Values& values, std::int32_t expectedId,
                                    const std::function<bool()>& stillSo);
    [[nodiscard]] bool purgeDeleted();
    // Deletes the record at the cursor and purges, as one step under the lock of the
    // whole file, when it still carries `expectedId` and `stillSo` holds as for
    // modifyRecord. While another program holds any part of the file nothing is marked;
    // a purge that fails part-way gives the record its id back. So after a failure the
    // file holds the record as it was.
    [[nodiscard]] bool removeRecord(std::int32_t expectedId, const std::function<bool()>& stillSo);
    // Runs `body` holding the lock of the record count, so that no other program adds or
    // purges records until it returns: a check of what the table holds and the adds it
    // decides on are one step. False, with `body` not run, when the lock is held
    // elsewhere; else `body`'s result.
    [[nodiscard]] bool whileAppending(const std::function<bool()>& body);
    // Tests records from the cursor on; on a hit the cursor stays there, on a miss it
    // goes back to where it was. The condition reads the record with readField.
    bool find(const std::function<bool()>& condition);
    // Whether the last find failed (no current database, a lock held elsewhere, a read
    // error) rather than testing every record without a hit.
    [[nodiscard]] bool lastFindFailed() const;

    // The records of the current database that repeat a live id of an earlier record,
    // in file order; nullopt when the file cannot be locked or read. Reads the whole
    // file under the whole-file lock.
    [[nodiscard]] std::optional<std::vector<RepeatedRecord>> findRepeatedRecords();
    // Removes those records (each later copy; the first stays), moving the rest forward
    // as purgeDeleted does, and puts the cursor on record 1. Records marked deleted stay.
    // A stop part-way leaves every record of the file still there, once each.
    [[nodiscard]] bool removeRepeatedRecords();
    // The record id (its RecordHeader, negative when marked deleted) of the record under
    // test during find, else of the current record; nullopt with no current database,
    // at the end position or when the read fails. Reads without a lock.
    [[nodiscard]] std::optional<std::int32_t> recordId();
    // A stamp of the current database as it is now, to notice that another program
    // changed the file: it changes when the file's length, times or header change, and
    // when the records, compared now and then with those the last full find read, have
    // changed. A call costs a look at the file's state and one read of its header, plus
    // a read of the records every few seconds. nullopt when the file cannot be read.
    struct ContentStamp {
        std::int64_t length = 0;
        std::uint64_t hash = 0;
        friend bool operator==(const ContentStamp&, const ContentStamp&) = default;
    };
    [[nodiscard]] std::optional<ContentStamp> contentStamp();

    // What opening the current database changed in its file, to be told once. Opening
    // gives up only bytes that cannot be a record.
    struct OpenChanges {
        std::int64_t recordsKept = 0;     // whole live records behind the count with ids of their own: counted now
        std::int64_t recordsDropped = 0;  // whole records behind the count repeating a counted id, or marked deleted
        std::int64_t countLowered = 0;    // records the count claimed that the file does not hold
        std::int64_t bytesCut = 0;        // bytes behind the last record that make no whole record
        bool nextIdRaised = false;        // the next record id was not above every id present
        bool purgeFinished = false;       // a purge stopped part-way was taken to its end
        [[nodiscard]] bool any() const {
            return recordsKept != 0 || recordsDropped != 0 || countLowered != 0 || bytesCut != 0 || nextIdRaised ||
                   purgeFinished;
        }
    };
    // Of the current database; nothing with none.
    [[nodiscard]] OpenChanges openChanges() const;

    // Why the last failed operation failed (operation, path, errno); for diagnostics only.
    [[nodiscard]] const std::string& lastFailure() const;
    // What the last failed operation came to.
    [[nodiscard]] Status lastStatus() const;
    // Whether the last failed operation failed because another open file holds a lock.
    [[nodiscard]] bool lastFailureWasBusy() const;
    // Whether the last failed operation found another record than the one expected at
    // the cursor (another program moved or removed it).
    [[nodiscard]] bool lastFailureWasOtherRecord() const;

    // Runs `operation` (store calls that report success); while it fails with a lock held
    // elsewhere and less than 2000 ms have passed on the seam's clock, pauses 20 to 39 ms
    // and runs it again. Returns the last run's result. For the user's actions: the
    // store's own operations keep failing at once.
    bool withBusyRetry(const std::function<bool()>& operation);
    // Holds the lock of every byte of the current database while `work` runs (store calls
    // on it inside take their own locks as usual, without waiting), so that another
    // program sees all of its changes or none. Fails at once, without running `work`,
    // with no current database or while another program holds a lock of the file;
    // otherwise gives what `work` gives.
    [[nodiscard]] bool withWholeFileLock(const std::function<bool()>& work);

    // The seam this store's file calls go through, for callers that write files of
    // their own (new database files) under the same faults and clock.
    [[nodiscard]] FileSystem& fileSystem();

private:
    friend class Table;
    // The current database by its place in the opening order; none before the first open.
    [[nodiscard]] std::optional<std::size_t> currentIndex() const;
    void makeCurrent(std::optional<std::size_t> index);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tv::store
