// The QQ box's text as a number, and the range a QQ number field can hold.
#pragma once

#include <cstdint>
#include <optional>

#include "base/text.h"

namespace tv::reg {

// Full-width ASCII forms (GBK A3 A1 to A3 FE) and the full-width space (A1 A1) are read
// as their ASCII characters; then the longest leading decimal floating-point number
// (white space, sign, digits with an optional point, an optional exponent) is the
// value, 0 when there is none. A number too large for a double gives +/- infinity.
double textToNumber(const Text& text);

// The number a 32-bit integer field would store for `number` (truncated toward zero),
// or nullopt when the field cannot hold it: storing it would keep another number.
std::optional<std::int32_t> qqNumberOf(double number);

}  // namespace tv::reg
