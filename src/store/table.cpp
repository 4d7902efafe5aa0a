// Table handles over the record store's databases.
#include "store/table.h"

#include <random>

#include "store/file_system.h"

namespace tv::store {

// Lets several table handles share one record store that works on a single current database. Each
// call goes through on(), which selects the handle's index, runs the operation and puts the
// earlier selection back. Calls that return a Status also go through waiting(), which repeats the
// whole select-and-run while the store reports busy, until busyWait_ has passed. Callbacks handed
// to those calls may therefore run more than once.
template <class F>
auto Table::on(F&& operation) {
    // Restoring in a destructor covers exceptions as well as returns, so a callback may use
    // another handle on the same store and nested selections unwind in order.
    struct Kept {
        RecordStore& store;
        std::optional<std::size_t> before;
        ~Kept() { store.makeCurrent(before); }
    } kept{*store_, store_->currentIndex()};
    store_->makeCurrent(index_);
    return operation(*store_);
}

// The operation must leave its reason in lastStatus() when it returns false, as that alone decides
// on a retry. It runs at least once, even with a zero busyWait_, and the final sleep can overrun
// the limit.
Status Table::waiting(const std::function<bool()>& operation) {
    FileSystem& fs = store_->fileSystem();
    const auto start = fs.now();
    std::minstd_rand random(static_cast<std::uint32_t>(index_ + 1));
    for (;;) {
        if (operation()) return Status();
        const Status status = store_->lastStatus();
        if (!status.busy() || fs.now() - start >= busyWait_) return status;
        // Pauses last 20 to 39 ms: a draw of 47 gives 20 + 7 = 27.
        fs.sleepFor(std::chrono::milliseconds(20 + random() % 20));
    }
}

int Table::recordCount() {
    return on([](RecordStore& s) { return s.recordCount(); });
}

void Table::goFirst() {
    on([](RecordStore& s) { s.goFirst(); });
}

Status Table::skip(int n) {
    return waiting([&] { return on([&](RecordStore& s) { return s.skip(n); }); });
}

int Table::recordNumber() {
    return on([](RecordStore& s) { return s.recordNumber(); });
}

Status Table::goTo(int recordNumber) {
    return waiting([&] { return on([&](RecordStore& s) { return s.goTo(recordNumber); }); });
}

FieldValue Table::readField(int fieldNumber) {
    return on([&](RecordStore& s) { return s.readField(fieldNumber); });
}

std::optional<std::int32_t> Table::recordId() {
    return on([](RecordStore& s) { return s.recordId(); });
}

Status Table::addRecord(const Values& values) {
    return waiting([&] { return on([&](RecordStore& s) { return s.addRecord(values); }); });
}

Status Table::addRecords(const std::vector<Values>& records) {
    return waiting([&] { return on([&](RecordStore& s) { return s.addRecords(records); }); });
}

Status Table::modifyRecord(const Values& values, std::int32_t expectedId) {
    return waiting([&] { return on([&](RecordStore& s) { return s.modifyRecord(values, expectedId); }); });
}

Status Table::deleteRecord(std::int32_t expectedId) {
    return waiting([&] { return on([&](RecordStore& s) { return s.deleteRecord(expectedId); }); });
}

Status Table::modifyRecord(const Values& values, std::int32_t expectedId, const std::function<bool()>& stillSo) {
    return waiting([&] { return on([&](RecordStore& s) { return s.modifyRecord(values, expectedId, stillSo); }); });
}

Status Table::removeRecord(std::int32_t expectedId, const std::function<bool()>& stillSo) {
    return waiting([&] { return on([&](RecordStore& s) { return s.removeRecord(expectedId, stillSo); }); });
}

Status Table::whileAppending(const std::function<bool()>& body) {
    bool ran = false;
    bool done = false;
    const Status locked = waiting([&] {
        return on([&](RecordStore& s) {
            return s.whileAppending([&] {
                ran = true;
                done = body();
                // True whatever body answered, so its refusal is not reported as a failed attempt;
                // done carries the real answer out.
                return true;
            });
        });
    });
    if (!locked) return locked;
    if (ran && done) return Status();
    // Reached when body returned false or did not run. An ok status becomes Refused here, so the
    // caller cannot mistake that for success.
    const Status failed = store_->lastStatus();
    return failed.ok() ? Status(StatusCode::Refused) : failed;
}

Status Table::purgeDeleted() {
    return waiting([&] { return on([](RecordStore& s) { return s.purgeDeleted(); }); });
}

Result<bool> Table::find(const std::function<bool()>& condition) {
    bool hit = false;
    const Status status = waiting([&] {
        return on([&](RecordStore& s) {
            hit = s.find(condition);
            // A plain miss counts as finished; only a failed search is reported as false and
            // considered for a retry.
            return hit || !s.lastFindFailed();
        });
    });
    if (!status) return status;
    return hit;
}

Status Table::scan(const std::function<void()>& start, const std::function<void()>& visit) {
    // A find whose condition never holds visits every record and, missing, leaves the
    // cursor where it was.
    return waiting([&] {
        return on([&](RecordStore& s) {
            // Runs on every attempt and must reset what visit() gathers: after a try that broke
            // off at three records, the next would otherwise count those three twice.
            start();
            (void)s.find([&] {
                visit();
                return false;
            });
            return !s.lastFindFailed();
        });
    });
}

Status Table::readRecord(const std::function<void()>& read) {
    const Result<bool> atRecord = find([&] {
        read();
        return true;
    });
    if (!atRecord) return atRecord.status();
    // A miss without failure means no record was accepted, as in an empty table, so read() runs
    // here and success implies it ran.
    if (!*atRecord) read();
    return Status();
}

std::optional<RecordStore::ContentStamp> Table::contentStamp() {
    return on([](RecordStore& s) { return s.contentStamp(); });
}

// Without waiting(), an empty result goes straight to the caller, with no retry.
std::optional<std::vector<RepeatedRecord>> Table::findRepeatedRecords() {
    return on([](RecordStore& s) { return s.findRepeatedRecords(); });
}

Status Table::removeRepeatedRecords() {
    return waiting([&] { return on([](RecordStore& s) { return s.removeRepeatedRecords(); }); });
}

}  // namespace tv::store
