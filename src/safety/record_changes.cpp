// Record-by-record changes of a table: recorded under the file's lock, taken back
// all or nothing.
#include "safety/record_changes.h"

#include <algorithm>
#include <map>
#include <variant>

namespace tv::safety {

namespace {

// Finds what a write did to a table by reading all its records before and after, and can later
// reverse that difference. recordWrite produces the list of changes; takeBack accepts such a list,
// checks that the table still stands as the list left it, and writes the reverse. What takeBack
// did is returned in the same form, so it can be taken back in turn. Records are matched by id
// throughout, since their numbers can shift. Reading, checking and writing happen under one lock,
// so another program's changes cannot slip in between.
bool sameValue(const store::FieldValue& a, const store::FieldValue& b) {
    return a.type == b.type && a.value == b.value;
}

// The values that write a record image back: numbers, logical values and texts; any
// other kind of field is left alone.
store::Values valuesOf(const RecordImage& image) {
    store::Values values;
    for (const store::FieldValue& field : image.fields) {
        const bool writable =
            field.isNumber() || field.type == store::FieldType::Logical || field.type == store::FieldType::Text;
        // An empty entry keeps the place of a field that is not written, so that each later value
        // still lines up with its own field.
        values.push_back(writable ? std::optional<store::Value>(field.value) : std::nullopt);
    }
    return values;
}

// Runs `work` under the lock of every byte, waiting while another program holds one.
StepStatus underLock(store::RecordStore& store, const std::function<bool()>& work) {
    bool ran = false;
    const bool done = store.withBusyRetry([&] {
        return store.withWholeFileLock([&] {
            ran = true;
            return work();
        });
    });
    if (done) return StepStatus::Done;
    // Busy means that the work never started. Once it has run, a failure is Failed even if the
    // store's last error was a busy one.
    return !ran && store.lastFailureWasBusy() ? StepStatus::Busy : StepStatus::Failed;
}

// Writes the reverse of `changes`; the records are where `now` says. False on the first
// write that fails.
bool writeReverse(store::RecordStore& store, const std::vector<RecordChange>& changes,
                  const std::map<std::int32_t, const RecordImage*>& now) {
    bool removed = false;
    for (const RecordChange& change : changes) {
        // Records that the change removed have no `after`; they are added again further down.
        if (!change.after) continue;
        // Callers make sure that every id with an `after` is in `now`; `at` would throw otherwise.
        // The record number comes from `now`, since the one in the change may be out of date.
        const RecordImage& at = *now.at(change.after->id);
        if (!store.goTo(at.recordNumber) || store.recordNumber() != at.recordNumber) return false;
        if (change.before) {
            if (!store.modifyRecord(valuesOf(*change.before), at.id)) return false;
        } else {
            if (!store.deleteRecord(at.id)) return false;
            removed = true;
        }
    }
    // Purging waits until the loop is over, because the loop goes to records by the numbers read
    // before it. It comes before the additions, so added records no longer stand beside deleted
    // ones.
    if (removed && !store.purgeDeleted()) return false;
    // Records the change removed come back in the order they stood.
    std::vector<const RecordImage*> back;
    for (const RecordChange& change : changes) {
        if (change.before && !change.after) back.push_back(&*change.before);
    }
    std::stable_sort(back.begin(), back.end(),
                     [](const RecordImage* a, const RecordImage* b) { return a->recordNumber < b->recordNumber; });
    // addRecord receives values only, so a returning record is not given its old id here. The
    // comparison made afterwards picks up the id it did get. The first failure stops the rest.
    return std::all_of(back.begin(), back.end(),
                       [&](const RecordImage* image) { return store.addRecord(valuesOf(*image)); });
}

// Whether the table is still as `changes` left it.
bool stillAsLeft(const TableShape& shape, const std::vector<RecordChange>& changes, const std::vector<RecordImage>& now,
                 const std::map<std::int32_t, const RecordImage*>& byId) {
    for (const RecordChange& change : changes) {
        if (change.after) {
            const auto found = byId.find(change.after->id);
            // The whole record must match, not just its id: one field altered by someone else is
            // enough to refuse.
            if (found == byId.end() || !(*found->second == *change.after)) return false;
            continue;
        }
        // A removed record must still be absent, and a change with neither side is refused.
        if (!change.before || byId.contains(change.before->id)) return false;
        // Key fields count from 1. A number outside the fields, such as 0, means that no key is
        // checked.
        if (shape.keyField < 1 || shape.keyField > static_cast<int>(change.before->fields.size())) continue;
        const auto key = static_cast<std::size_t>(shape.keyField - 1);
        const store::FieldValue& wanted = change.before->fields[key];
        const bool taken = std::any_of(now.begin(), now.end(), [&](const RecordImage& image) {
            if (key >= image.fields.size()) return false;
            const store::FieldValue& held = image.fields[key];
            // Numbers are compared by value, so 7 in a field of one number type matches 7 in
            // another.
            return held.isNumber() && wanted.isNumber() ? held.asNumber() == wanted.asNumber()
                                                        : sameValue(held, wanted);
        });
        // A record the change took away cannot come back beside another of its key.
        const bool leftByThisChange = std::any_of(changes.begin(), changes.end(), [&](const RecordChange& other) {
            // Example: the change removed the record with key 7 and gave another record, until
            // then 8, the key 7. Key 7 is taken now, but the reversal first gives that record its
            // 8 back, so this is no clash.
            return other.after && key < other.after->fields.size() && sameValue(other.after->fields[key], wanted);
        });
        if (taken && !leftByThisChange) return false;
    }
    return true;
}

}  // namespace

bool operator==(const RecordImage& a, const RecordImage& b) {
    // recordNumber is left out on purpose of the comparison: a record that only moved up because
    // an earlier one was removed has not changed.
    return a.id == b.id && a.fields.size() == b.fields.size() &&
           std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), sameValue);
}

std::optional<std::vector<RecordImage>> readRecords(store::RecordStore& store, int fieldCount) {
    // The cursor is put back at the end, so reading does not disturb the caller's place.
    const int at = store.recordNumber();
    std::vector<RecordImage> records;
    store.goFirst();
    const bool hit = store.find([&] {
        const std::optional<std::int32_t> id = store.recordId();
        // A record without an id, or with a negative one, is passed over; false means "go on"
        // here.
        if (!id || *id < 0) return false;
        RecordImage image;
        image.id = *id;
        image.recordNumber = store.recordNumber();
        for (int field = 1; field <= fieldCount; ++field) image.fields.push_back(store.readField(field));
        records.push_back(std::move(image));
        return false;
    });
    // Half a list would make unread records look removed, so a search that broke off gives none at
    // all.
    const bool whole = !hit && !store.lastFindFailed();
    (void)store.goTo(at);
    if (!whole) return std::nullopt;
    return records;
}

std::vector<RecordChange> compareRecords(const std::vector<RecordImage>& before,
                                         const std::vector<RecordImage>& after) {
    std::map<std::int32_t, const RecordImage*> afterById;
    // The map points into `after`, which outlives it.
    for (const RecordImage& image : after) afterById.emplace(image.id, &image);
    std::vector<RecordChange> changes;
    std::map<std::int32_t, bool> seen;
    // Changed and removed records come first in the order of `before`, then added ones. With ids
    // 1, 2, 3 before and 1 (edited), 3, 4 after, the list is 1 changed, 2 removed, 4 added.
    for (const RecordImage& image : before) {
        seen.emplace(image.id, true);
        const auto found = afterById.find(image.id);
        if (found == afterById.end()) {
            changes.push_back(RecordChange{image, std::nullopt});
        } else if (!(*found->second == image)) {
            changes.push_back(RecordChange{image, *found->second});
        }
    }
    for (const RecordImage& image : after) {
        if (!seen.contains(image.id)) changes.push_back(RecordChange{std::nullopt, image});
    }
    return changes;
}

StepResult recordWrite(store::RecordStore& store, const TableShape& shape, const std::function<bool()>& write) {
    StepResult result;
    bool wrote = false;
    result.status = underLock(store, [&] {
        const auto before = readRecords(store, shape.fieldCount);
        if (!before) return false;
        // A write that reports failure may still have altered something, so the table is read
        // again regardless and the differences are returned along with the Failed status.
        wrote = write();
        // The cursor stays where the write left it.
        const auto after = readRecords(store, shape.fieldCount);
        if (after) result.changes = compareRecords(*before, *after);
        return wrote && after.has_value();
    });
    return result;
}

StepResult takeBack(store::RecordStore& store, const TableShape& shape, const std::vector<RecordChange>& changes) {
    StepResult result;
    bool changed = false;
    const StepStatus locked = underLock(store, [&] {
        const auto now = readRecords(store, shape.fieldCount);
        if (!now) return false;
        std::map<std::int32_t, const RecordImage*> byId;
        for (const RecordImage& image : *now) byId.emplace(image.id, &image);
        // This has to come before the first write: a refusal here leaves the table untouched, and
        // the flag turns the false into Changed.
        if (!stillAsLeft(shape, changes, *now, byId)) {
            changed = true;
            return false;
        }
        const bool written = writeReverse(store, changes, byId);
        const auto after = readRecords(store, shape.fieldCount);
        if (after) result.changes = compareRecords(*now, *after);
        if (written && after) return true;
        // Nothing stays half taken back: what was written goes back as it was.
        if (after && !result.changes.empty()) {
            std::map<std::int32_t, const RecordImage*> afterById;
            for (const RecordImage& image : *after) afterById.emplace(image.id, &image);
            // The changes just made are themselves reversed, with `after` as the present state. If
            // this works the list is emptied; if not, it still tells the caller what remains
            // altered.
            if (writeReverse(store, result.changes, afterById)) result.changes.clear();
        }
        return false;
    });
    result.status = changed ? StepStatus::Changed : locked;
    return result;
}

}  // namespace tv::safety
