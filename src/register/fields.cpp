// Typed field reads and the value list of a player's record.
#include "fields.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "base/fatal.h"
#include "register/player_rules.h"

namespace tv::reg::detail {

namespace {

[[noreturn]] void typeMismatch() { fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch); }

// Decimal text of a number read from a field.
Text numberText(const store::FieldValue& value) {
    // bool counts as an integral type, so it is tested before the integer branch; without that
    // order a true mark would come out as "1" instead of empty text.
    return std::visit(
        [](const auto& v) -> Text {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, Text>) {
                return Text();
            } else if constexpr (std::is_integral_v<V>) {
                return decimalText(static_cast<std::int64_t>(v));
            } else {
                const double d = static_cast<double>(v);
                // Whole values go through the integer path because to_chars picks the shortest
                // form: 100000.0 would read "1e+05". The bound stays below 2^63, about 9.22e18, so
                // the cast cannot overflow.
                if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) {
                    return decimalText(static_cast<std::int64_t>(d));
                }
                char buffer[64];
                // to_chars writes no terminating zero, so the length comes from result.ptr.
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
                return Text(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
            }
        },
        value.value);
}

// The result points into `value` and must not outlive it; null for every other kind.
const std::int32_t* storedQq(const store::FieldValue& value) {
    return value.type == store::FieldType::Integer ? std::get_if<std::int32_t>(&value.value) : nullptr;
}

// Field 1's value as decimal text; a value that is not a number is a fatal error.
Text qqTextOf(const store::FieldValue& value) {
    if (!value.isNumber()) typeMismatch();
    // The 32-bit kind goes first, since numberText would print its sign: a stored -1294967296 must
    // read 3000000000.
    if (const std::int32_t* stored = storedQq(value)) return decimalText(qqOfField(*stored));
    return numberText(value);
}

}  // namespace

bool readMark(store::RecordStore& store, int field) {
    const store::FieldValue value = store.readField(field);
    const bool* mark = std::get_if<bool>(&value.value);
    if (value.type != store::FieldType::Logical || mark == nullptr) typeMismatch();
    return *mark;
}

Text readRemark(store::RecordStore& store) {
    store::FieldValue value = store.readField(kRemarkField);
    Text* remark = std::get_if<Text>(&value.value);
    if (value.type != store::FieldType::Text || remark == nullptr) typeMismatch();
    return std::move(*remark);
}

Text readQqText(store::RecordStore& store) { return qqTextOf(store.readField(kQqField)); }

// Checks no kind itself, so the caller must have made sure of a number. A double holds every
// 32-bit value exactly.
double qqNumberOf(const store::FieldValue& value) {
    if (const std::int32_t* stored = storedQq(value)) return static_cast<double>(qqOfField(*stored));
    return value.asNumber();
}

PlayerFields readPlayer(store::RecordStore& store) {
    PlayerFields player;
    player.id = store.recordId();
    // Read once, so that text and number come from the same value; qqTextOf goes first because it
    // stops the program on a non-number before qqNumberOf runs.
    const store::FieldValue qq = store.readField(kQqField);
    player.qqText = qqTextOf(qq);
    player.qq = qqNumberOf(qq);
    for (int round = 1; round <= kRoundCount; ++round) {
        player.marks[static_cast<std::size_t>(round - 1)] = readMark(store, markField(round));
    }
    player.remark = readRemark(store);
    return player;
}

store::Values playerValues(std::uint32_t qq, int round, bool won, const Text& remark) {
    // One slot per field, at index field number - 1. For round 3, slots 0, 3 and 6 are filled; 1,
    // 2, 4 and 5 stay empty, which marks them as omitted.
    store::Values values(kRemarkField);
    values[kQqField - 1].emplace(fieldOfQq(qq));
    values[static_cast<std::size_t>(markField(round) - 1)].emplace(won);
    values[kRemarkField - 1].emplace(remark);
    return values;
}

}  // namespace tv::reg::detail
