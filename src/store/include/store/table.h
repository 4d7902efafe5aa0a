// One open database of the record store as a handle of its own: every operation acts on
// that file, whatever database is current, and reports a Status. A busy wait set on the
// handle (as a database connection's busy timeout is) applies to all of its operations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/record_store.h"
#include "store/status.h"

namespace tv::store {

class Table {
public:
    // The busy wait of the user's actions: a lock another program holds is waited for up
    // to this long.
    static constexpr std::chrono::milliseconds kUserBusyWait{2000};

    // While an operation finds a lock held elsewhere and less than `wait` has passed on
    // the store's clock since it began, it pauses 20 to 39 ms and runs again. 0 (the
    // start) fails at once, as the store's own operations do.
    void setBusyTimeout(std::chrono::milliseconds wait) { busyWait_ = wait; }

    // Records in the file, those marked deleted included; 0 when it cannot be read.
    int recordCount();
    void goFirst();
    Status skip(int n = 1);
    // Cursor position + 1.
    [[nodiscard]] int recordNumber();
    Status goTo(int recordNumber);
    // The field's value of the record under test during find, else of the record at the
    // cursor (RecordStore::readField).
    FieldValue readField(int fieldNumber);
    // The record id of the record under test or at the cursor (RecordStore::recordId).
    [[nodiscard]] std::optional<std::int32_t> recordId();

    Status addRecord(const Values& values);
    // All of them or none, on the disk once for the batch (RecordStore::addRecords).
    Status addRecords(const std::vector<Values>& records);
    // Change or mark the record at the cursor only while it still carries `expectedId`
    // (its RecordHeader); Changed otherwise, with nothing written.
    Status modifyRecord(const Values& values, std::int32_t expectedId);
    Status deleteRecord(std::int32_t expectedId);
    // The same, writing only while `stillSo`, run on the record as read under its lock
    // (readField reads that record), holds: Changed otherwise, with nothing written.
    Status modifyRecord(const Values& values, std::int32_t expectedId, const std::function<bool()>& stillSo);
    // Deletes the record at the cursor and purges in one step under the whole file's
    // lock (RecordStore::removeRecord): on any failure the record is still there.
    Status removeRecord(std::int32_t expectedId, const std::function<bool()>& stillSo);
    Status purgeDeleted();
    // Runs `body` holding the record count's lock, so that no other program adds or
    // purges meanwhile (RecordStore::whileAppending); the lock is waited for, `body` runs
    // once. Ok when `body` returned true, else the status of what failed in it.
    Status whileAppending(const std::function<bool()>& body);

    // Tests records from the cursor on (RecordStore::find): true on a hit, the cursor on
    // it; false when none held, the cursor back where it was. A scan that stopped for a
    // lock is run again from the start within the busy wait, so a condition that gathers
    // must start afresh whenever it meets the first record again.
    Result<bool> find(const std::function<bool()>& condition);
    // Runs `visit` on every record from the cursor on, each read whole under its lock in
    // one scan; `start` runs before each run of the scan (again after a busy pause). The
    // cursor is left where it was.
    Status scan(const std::function<void()>& start, const std::function<void()>& visit);
    // Runs `read` on the record at the cursor read whole under its lock; at the end
    // position `read` runs on the zero values the store gives there.
    Status readRecord(const std::function<void()>& read);

    [[nodiscard]] std::optional<RecordStore::ContentStamp> contentStamp();
    [[nodiscard]] std::optional<std::vector<RepeatedRecord>> findRepeatedRecords();
    Status removeRepeatedRecords();

    // Makes this table the store's current database, for code that speaks the store's
    // contract of one current database (selectDatabase).
    void makeCurrent() { store_->makeCurrent(index_); }

    // Why the last failed operation failed (operation, path, errno); for diagnostics.
    [[nodiscard]] const std::string& lastFailure() const { return store_->lastFailure(); }
    [[nodiscard]] RecordStore& store() const { return *store_; }
    friend bool operator==(const Table& a, const Table& b) { return a.store_ == b.store_ && a.index_ == b.index_; }

private:
    friend class RecordStore;
    Table(RecordStore& store, std::size_t index) : store_(&store), index_(index) {}

    // Runs `operation` with this table's database current, the current one put back after.
    template <class F>
    auto on(F&& operation);
    // Runs a store call that reports success, again while it fails busy within the wait.
    Status waiting(const std::function<bool()>& operation);

    RecordStore* store_;
    std::size_t index_;
    std::chrono::milliseconds busyWait_{0};
};

}  // namespace tv::store
