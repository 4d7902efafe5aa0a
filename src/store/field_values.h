// Conversions between the values callers hand over and the bytes of a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/database_file.h"
#include "store/record_store.h"

namespace tv::store {

// Whether a value of this kind may be stored in the field.
bool valueFits(const FieldDescriptor& field, const Value& value);
// Stores the value (valueFits must hold) into the field's bytes of `record`. A text
// is cut to the field width; the bytes after its terminator are left alone.
void storeValue(const FieldDescriptor& field, const Value& value, std::uint8_t* record);
// Decodes the field's bytes (`valueWidth()` of them at `bytes`).
FieldValue decodeField(const FieldDescriptor& field, const std::uint8_t* bytes);
// The zero value of the field's kind: 0, false or empty text.
FieldValue zeroValue(const FieldDescriptor& field);

// A floating value truncated toward zero; outside the 64-bit range, or not a number: 0.
std::int64_t truncateToInt64(double value);

}  // namespace tv::store
