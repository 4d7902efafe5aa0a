// What a write did to a table, record by record, and taking it back: the records are
// read before and after the write under the lock of every byte, so that the change
// holds exactly this program's own writes, and a change is taken back only while each
// of its records still is as the change left it, all of it or nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "store/record_store.h"

namespace tv::safety {

// One record as the table holds it: its id and the value of every field.
struct RecordImage {
    std::int32_t id = 0;
    std::vector<store::FieldValue> fields;
    int recordNumber = 0;  // where it stood when read; not part of the compare

    // The same id and every field of the same kind and value.
    friend bool operator==(const RecordImage& a, const RecordImage& b);
};

// What a write did to one record: the record before and after it (none: not there).
struct RecordChange {
    std::optional<RecordImage> before;
    std::optional<RecordImage> after;
};

// The fields a table's records have, and the field no two records may share (0: none).
struct TableShape {
    int fieldCount = 0;
    int keyField = 0;
};

// The live records of the current database in record order (those marked deleted are
// left out), read in one scan; the cursor is put back. None when one cannot be read.
std::optional<std::vector<RecordImage>> readRecords(store::RecordStore& store, int fieldCount);

// The records that differ between two reads of a table, matched by id, in the order
// of the first read, then the records that are new.
std::vector<RecordChange> compareRecords(const std::vector<RecordImage>& before, const std::vector<RecordImage>& after);

enum class StepStatus {
    Done,
    Busy,     // another program kept a lock of the file for more than 2 seconds
    Failed,   // the file could not be read or written
    Changed,  // another program changed a record of the step since
};

struct StepResult {
    StepStatus status = StepStatus::Done;
    // What the write did to the table (also when it failed part-way).
    std::vector<RecordChange> changes;
};

// Runs `write` (store calls on the current database, reporting success) under the
// lock of every byte of the file (waited for up to 2 seconds) and gives what it did.
StepResult recordWrite(store::RecordStore& store, const TableShape& shape, const std::function<bool()>& write);

// Takes `changes` back on the current database: refused with Changed, nothing
// written, unless every record a change left is still as it left it and no record
// holds the key of a record to put back. A record removed by the change comes back
// at the end of the table, with a new id. Gives what the taking back did (the step
// that does it again). A write that fails part-way is taken back in turn.
StepResult takeBack(store::RecordStore& store, const TableShape& shape, const std::vector<RecordChange>& changes);

}  // namespace tv::safety
