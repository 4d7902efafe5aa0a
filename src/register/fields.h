// Typed reads of PlayerRecord fields and control names the register's sources share.
#pragma once

#include "base/text.h"
#include "store/record_store.h"

namespace tv::reg::detail {

// Reads field `field` as a win mark; any other kind than logical is a fatal error.
bool readMark(store::RecordStore& store, int field);
// Reads the remark (field 7); any other kind than text is a fatal error.
Text readRemark(store::RecordStore& store);
// Field 1 as decimal text, with a leading "-" when negative; a field that is not a
// number is a fatal error.
Text readQqText(store::RecordStore& store);

// Decimal text of a number read from a field.
Text numberText(const store::FieldValue& value);

}  // namespace tv::reg::detail
