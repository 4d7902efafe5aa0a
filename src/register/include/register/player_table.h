// The player table of a match: the fields of a PlayerRecord, one Player value, and the
// one reader and writer of it that the windows, the import and export, the file check,
// the scripted driver and tallvane-match all use. A field of another kind than the
// player table gives stops the program: only a foreign database put in place of a match
// file can hold one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "store/record_store.h"
#include "store/status.h"
#include "store/table.h"

namespace tv::reg {

// Fields of a PlayerRecord, addressed by number.
inline constexpr int kQqField = 1;
inline constexpr int kRemarkField = 7;
inline constexpr int kRoundCount = 5;
inline constexpr int kPlayerFieldCount = 7;
// The win mark of round 1 to 5.
constexpr int markField(int round) { return round + 1; }

// One player as a match file holds it.
struct Player {
    std::optional<std::int32_t> id;          // the record id (negative when marked deleted); none for a new player
    std::uint32_t qq = 0;                    // the QQ number as the program shows it
    std::array<bool, kRoundCount> rounds{};  // the win marks of rounds 1 to 5
    Text remark;                             // GBK, at most 50 bytes
    friend bool operator==(const Player&, const Player&) = default;
};

// Reads of the record under test during a find, else of the record at the cursor.
// Field 1 as the QQ number it holds (a stored negative 32-bit value is the number above
// 2147483647); a field that is not a number is a fatal error.
std::uint32_t readQq(store::Table& table);
// A win mark field; any other kind than logical is a fatal error.
bool readMark(store::Table& table, int field);
// The remark (field 7); any other kind than text is a fatal error.
Text readRemark(store::Table& table);
// The record's id and fields 1 to 7 in this order, each checked as above.
Player readPlayer(store::Table& table);

// Every record of the table in record order, read in one scan that holds the record
// count's lock throughout, so another copy cannot add or purge in the middle; the
// cursor stays where it was.
store::Result<std::vector<Player>> readPlayers(store::Table& table);

// The values of a player's record with the QQ number, the mark of one round (1 to 5)
// and the remark given and the other rounds' marks omitted, so that they keep theirs.
store::Values playerValues(std::uint32_t qq, int round, bool won, const Text& remark);
// The values of a whole new record.
store::Values playerValues(const Player& player);

// Adds the players in order (their ids are not used; each gets a new one), all of them
// or none, made durable once for the batch.
struct Added {
    int count = 0;         // the players written
    store::Status status;  // why the rest were not
};
Added addPlayers(store::Table& table, const std::vector<Player>& players);

// The QQ numbers of the players.
std::unordered_set<std::uint32_t> qqNumbers(const std::vector<Player>& players);

}  // namespace tv::reg
