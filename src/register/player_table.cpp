// The one reader and writer of a match's player records.
#include "register/player_table.h"

#include <cmath>
#include <limits>
#include <variant>

#include "base/fatal.h"
#include "register/player_rules.h"

namespace tv::reg {

namespace {

// Converts between a table's records and Player values. The single-field readers and readPlayer
// work on the record under the cursor, so the caller must position it first; readPlayers walks the
// whole table and then puts the cursor back. Going the other way, playerValues builds the field
// list that addPlayers hands to the table. A field of the wrong type ends in fatalError, while
// failures of the table itself come back as a status.
[[noreturn]] void typeMismatch() { fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch); }

// Puts the cursor back on record number `number` (0: before the first record; above
// the count: the end position).
void restoreCursor(store::Table& table, int number) {
    if (number <= 0) {
        // The position before the first record is reached by stepping back from record 1.
        table.goFirst();
        (void)table.skip(-1);
        return;
    }
    const int count = table.recordCount();
    if (number <= count) {
        (void)table.goTo(number);
    } else if (count > 0) {
        (void)table.goTo(count);
        (void)table.skip();
    } else {
        table.goFirst();
    }
}

}  // namespace

std::uint32_t readQq(store::Table& table) {
    const store::FieldValue value = table.readField(kQqField);
    if (!value.isNumber()) typeMismatch();
    // A 32-bit integer field is signed, so qqOfField maps it to the unsigned number; fieldOfQq
    // does the reverse on writing.
    if (const auto* stored = std::get_if<std::int32_t>(&value.value);
        stored && value.type == store::FieldType::Integer) {
        return qqOfField(*stored);
    }
    // Another number kind (a foreign file): its whole part, as a 32-bit field keeps it.
    const double number = std::trunc(value.asNumber());
    // The bound lies just below 2^63, about 9.22e18, because converting a double beyond the int64
    // range is undefined.
    if (!std::isfinite(number) || std::fabs(number) >= 9.0e18) return 0;
    // Going through int64 keeps the low 32 bits: -1 becomes 4294967295 and 4294967296 becomes 0.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
}

bool readMark(store::Table& table, int field) {
    const store::FieldValue value = table.readField(field);
    const bool* mark = std::get_if<bool>(&value.value);
    // typeMismatch does not return, so mark is not null below.
    if (value.type != store::FieldType::Logical || mark == nullptr) typeMismatch();
    return *mark;
}

Text readRemark(store::Table& table) {
    store::FieldValue value = table.readField(kRemarkField);
    Text* remark = std::get_if<Text>(&value.value);
    if (value.type != store::FieldType::Text || remark == nullptr) typeMismatch();
    return std::move(*remark);
}

Player readPlayer(store::Table& table) {
    Player player;
    player.id = table.recordId();
    player.qq = readQq(table);
    for (int round = 1; round <= kRoundCount; ++round) {
        player.rounds[static_cast<std::size_t>(round - 1)] = readMark(table, markField(round));
    }
    player.remark = readRemark(table);
    return player;
}

store::Result<std::vector<Player>> readPlayers(store::Table& table) {
    std::vector<Player> players;
    // Taken before goFirst, which moves the cursor.
    const int at = table.recordNumber();
    table.goFirst();
    // The first callback empties the list, so a pass that starts again does not leave records
    // twice.
    const store::Status read = table.scan([&] { players.clear(); }, [&] { players.push_back(readPlayer(table)); });
    // The scan visits records from 1 on; the current record the other operations rely
    // on stays where it was.
    restoreCursor(table, at);
    if (!read) return read;
    return players;
}

// Sets one round's mark only; the entries of the other rounds stay unset. Field numbers count from
// 1, hence the - 1 on each index.
store::Values playerValues(std::uint32_t qq, int round, bool won, const Text& remark) {
    store::Values values(kRemarkField);
    values[kQqField - 1].emplace(fieldOfQq(qq));
    values[static_cast<std::size_t>(markField(round) - 1)].emplace(won);
    values[kRemarkField - 1].emplace(remark);
    return values;
}

store::Values playerValues(const Player& player) {
    store::Values values(kPlayerFieldCount);
    values[kQqField - 1].emplace(fieldOfQq(player.qq));
    for (int round = 1; round <= kRoundCount; ++round) {
        values[static_cast<std::size_t>(markField(round) - 1)].emplace(
            player.rounds[static_cast<std::size_t>(round - 1)]);
    }
    values[kRemarkField - 1].emplace(player.remark);
    return values;
}

Added addPlayers(store::Table& table, const std::vector<Player>& players) {
    std::vector<store::Values> records;
    records.reserve(players.size());
    for (const Player& player : players) records.push_back(playerValues(player));
    Added added;
    added.status = table.addRecords(records);
    // The count is all or nothing: it keeps its initial value when addRecords fails.
    if (added.status) added.count = static_cast<int>(players.size());
    return added;
}

// Players sharing a number yield one entry, so the set can be smaller than the list.
std::unordered_set<std::uint32_t> qqNumbers(const std::vector<Player>& players) {
    std::unordered_set<std::uint32_t> numbers;
    numbers.reserve(players.size());
    for (const Player& player : players) numbers.insert(player.qq);
    return numbers;
}

}  // namespace tv::reg
