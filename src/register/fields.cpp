// Typed field reads: a field of another kind than the player table gives stops the
// program, as only a foreign database put in place of a match file can hold one.
#include "fields.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "base/fatal.h"

namespace tv::reg::detail {

namespace {
[[noreturn]] void typeMismatch() { fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch); }
}  // namespace

bool readMark(store::RecordStore& store, int field) {
    const store::FieldValue value = store.readField(field);
    const bool* mark = std::get_if<bool>(&value.value);
    if (value.type != store::FieldType::Logical || mark == nullptr) typeMismatch();
    return *mark;
}

Text readRemark(store::RecordStore& store) {
    store::FieldValue value = store.readField(7);
    Text* remark = std::get_if<Text>(&value.value);
    if (value.type != store::FieldType::Text || remark == nullptr) typeMismatch();
    return std::move(*remark);
}

Text readQqText(store::RecordStore& store) {
    const store::FieldValue value = store.readField(1);
    if (!value.isNumber()) typeMismatch();
    return numberText(value);
}

Text numberText(const store::FieldValue& value) {
    return std::visit(
        [](const auto& v) -> Text {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, Text>) {
                return Text();
            } else if constexpr (std::is_integral_v<V>) {
                return decimalText(static_cast<std::int64_t>(v));
            } else {
                const double d = static_cast<double>(v);
                if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) {
                    return decimalText(static_cast<std::int64_t>(d));
                }
                char buffer[64];
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
                return Text(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
            }
        },
        value.value);
}

}  // namespace tv::reg::detail
