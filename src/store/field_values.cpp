// Value kinds of addRecord/modifyRecord and the field encodings of the file format.
#include "field_values.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace tv::store {

namespace {

// Turns a caller's variant into the bytes of a record field and back, choosing the encoding by the
// field's type and not by the kind of the value. valueFits is the gate and must pass before
// storeValue, which adds valueOffset itself and converts numbers through asInt64, asFloat or
// asDouble. decodeField reads the same layouts, but from a pointer already at the field, and
// zeroValue runs it over zero bytes. Nothing is remembered between calls.
bool isIntegerKind(const Value& v) {
    return std::holds_alternative<std::uint8_t>(v) || std::holds_alternative<std::int16_t>(v) ||
           std::holds_alternative<std::int32_t>(v) || std::holds_alternative<std::int64_t>(v);
}
bool isFloatKind(const Value& v) { return std::holds_alternative<float>(v) || std::holds_alternative<double>(v); }

// An integer or floating value as a 64-bit integer; an 8-bit value counts as unsigned.
std::int64_t asInt64(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_floating_point_v<T>) {
                return truncateToInt64(static_cast<double>(x));
            } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                // bool is an integral type in C++, so it is excluded by name above; it ends up as
                // 0 along with text.
                return static_cast<std::int64_t>(x);
            } else {
                return 0;
            }
        },
        v);
}

// Floating values are taken as they are, so 2.5 stays 2.5; only the other kinds go through
// asInt64. Integers beyond 2^53 may be rounded.
double asDouble(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* f = std::get_if<float>(&v)) return static_cast<double>(*f);
    return static_cast<double>(asInt64(v));
}

// Rounds to the nearest float as IEEE 754 does, without a conversion out of range.
float toFloat(double d) {
    if (std::isnan(d) || std::fabs(d) <= static_cast<double>(FLT_MAX)) return static_cast<float>(d);
    // FLT_MAX is 2^128 - 2^104, so the midpoint to the next step, 2^128, lies 2^103 above it.
    // Below the midpoint the value rounds down to FLT_MAX; the midpoint itself goes to infinity,
    // as ties go to even.
    const double halfUlpAboveMax = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(d) < halfUlpAboveMax ? FLT_MAX : INFINITY;
    return std::signbit(d) ? -magnitude : magnitude;
}

float asFloat(const Value& v) {
    if (const auto* f = std::get_if<float>(&v)) return *f;
    if (const auto* d = std::get_if<double>(&v)) return toFloat(*d);
    // Integers convert straight to float; a detour through double could round twice.
    return static_cast<float>(asInt64(v));
}

}  // namespace

std::int64_t truncateToInt64(double value) {
    // 2^63 is the first double past the range; NaN fails both comparisons.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return 0;
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2. Without the range check above it
    // would be undefined for large values and NaN.
    return static_cast<std::int64_t>(value);
}

bool valueFits(const FieldDescriptor& field, const Value& value) {
    switch (field.type) {
        case FieldType::Byte:
        case FieldType::Short:
        case FieldType::Integer:
        case FieldType::Long:
        case FieldType::Single:
        case FieldType::Double:
        // Numeric kinds are interchangeable and only the kind is checked, not the range. A bool is
        // refused here, just as a number is refused for a Logical field.
        case FieldType::DateTime: return isIntegerKind(value) || isFloatKind(value);
        case FieldType::Logical: return std::holds_alternative<bool>(value);
        case FieldType::Text: return std::holds_alternative<Text>(value);
        case FieldType::Routine:
        case FieldType::Binary:
        case FieldType::LongText: return false;  // references this store cannot make
    }
    return false;
}

void storeValue(const FieldDescriptor& field, const Value& value, std::uint8_t* record) {
    std::uint8_t* p = record + field.valueOffset;
    switch (field.type) {
        // Keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
        case FieldType::Byte: p[0] = static_cast<std::uint8_t>(asInt64(value)); break;
        case FieldType::Short: {
            // Unsigned, so that the shift below works on plain bits. The value wraps modulo 65536:
            // 70000 becomes 4464, and 40000 reads back as -25536.
            const auto v = static_cast<std::uint16_t>(asInt64(value));
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        case FieldType::Integer: storeU32(p, static_cast<std::uint32_t>(asInt64(value))); break;
        case FieldType::Long: storeU64(p, static_cast<std::uint64_t>(asInt64(value))); break;
        case FieldType::Single: storeU32(p, std::bit_cast<std::uint32_t>(asFloat(value))); break;
        case FieldType::Double:
        case FieldType::DateTime: storeU64(p, std::bit_cast<std::uint64_t>(asDouble(value))); break;
        // std::get throws on another kind, which is why valueFits has to hold first.
        case FieldType::Logical: p[0] = std::get<bool>(value) ? 1 : 0; break;
        case FieldType::Text: {
            const std::string& bytes = std::get<Text>(value).bytes();
            const auto width = static_cast<std::size_t>(field.width);
            const std::size_t n = std::min(bytes.size(), width);
            std::memcpy(p, bytes.data(), n);
            // A text that fills the field has no terminator. With width 5, "abc" writes four bytes
            // and leaves the fifth, while "abcdef" is stored as "abcde".
            if (n < width) p[n] = 0;
            break;
        }
        case FieldType::Routine:
        case FieldType::Binary:
        case FieldType::LongText: break;
    }
}

FieldValue decodeField(const FieldDescriptor& field, const std::uint8_t* p) {
    switch (field.type) {
        case FieldType::Byte: return {field.type, std::uint8_t{p[0]}};
        // The bytes combine as an int, low byte first, and the cast restores the sign: FF FF gives
        // 65535, then -1.
        case FieldType::Short: return {field.type, static_cast<std::int16_t>(p[0] | p[1] << 8)};
        // The reference kinds decode to their raw 32-bit number, although storeValue writes
        // nothing for them.
        case FieldType::Integer:
        case FieldType::Routine:
        case FieldType::Binary:
        case FieldType::LongText: return {field.type, loadI32(p)};
        case FieldType::Long: return {field.type, static_cast<std::int64_t>(loadU64(p))};
        case FieldType::Single: return {field.type, std::bit_cast<float>(loadU32(p))};
        case FieldType::Double:
        case FieldType::DateTime: return {field.type, std::bit_cast<double>(loadU64(p))};
        case FieldType::Logical: return {field.type, p[0] != 0};
        case FieldType::Text:
            return {field.type,
                    Text(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(field.width)))};
    }
    // Reached only when the type matches none of the cases above.
    return {field.type, std::int32_t{0}};
}

FieldValue zeroValue(const FieldDescriptor& field) {
    // Text is handled apart because its width may exceed the eight zero bytes below, which are
    // enough for the widest other kinds.
    if (field.type == FieldType::Text) return {field.type, Text()};
    static constexpr std::uint8_t zeros[8] = {};
    return decodeField(field, zeros);
}

double FieldValue::asNumber() const {
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            // Unlike asInt64, this counts a bool, as 1 or 0; text gives 0.
            if constexpr (std::is_arithmetic_v<T>) {
                return static_cast<double>(x);
            } else {
                return 0;
            }
        },
        value);
}

}  // namespace tv::store
