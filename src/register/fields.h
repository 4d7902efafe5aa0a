// Typed reads of a PlayerRecord's fields, and the value list "增加" and "修改" write.
// A field of another kind than the player table gives stops the program: only a
// foreign database put in place of a match file can hold one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "register/player_register.h"
#include "store/record_store.h"

namespace tv::reg::detail {

// Reads field `field` as a win mark; any other kind than logical is a fatal error.
bool readMark(store::RecordStore& store, int field);
// Reads the remark (field 7); any other kind than text is a fatal error.
Text readRemark(store::RecordStore& store);
// Field 1 as decimal text, a stored negative 32-bit value as the QQ number above
// 2147483647 it holds; a field that is not a number is a fatal error.
Text readQqText(store::RecordStore& store);
// A number read from field 1 as the register compares it: the 32-bit integer kind
// unsigned, the other number kinds as they are. Only meaningful for isNumber().
double qqNumberOf(const store::FieldValue& value);

// One player's record as the register reads it.
struct PlayerFields {
    std::optional<std::int32_t> id;  // the record id; none at the end position
    double qq = 0;                   // field 1, as qqNumberOf reads it
    Text qqText;                     // field 1, as readQqText shows it
    std::array<bool, kRoundCount> marks{};
    Text remark;
};
// Reads the record's id and fields 1 to 7 in this order, each checked as above.
PlayerFields readPlayer(store::RecordStore& store);

// The values of a player's record with the QQ number, the mark of one round (1 to 5)
// and the remark given and the other rounds' marks omitted, so that they keep theirs.
store::Values playerValues(std::uint32_t qq, int round, bool won, const Text& remark);

}  // namespace tv::reg::detail
