// The table draw of a round: the round's players shuffled from a draw number and
// seated at tables of 3 (4 on request), the one or two left over getting a bye.
//
// The draw is the same on every system for the same players, round, table size and
// draw number:
//   1. The players are put in ascending order of QQ number (players with equal numbers
//      keep their record order).
//   2. A SplitMix64 generator is seeded with the draw number: state := number; each
//      draw adds 0x9E3779B97F4A7C15 to the state (mod 2^64) and gives
//      z := state; z := (z xor (z >> 30)) * 0xBF58476D1CE4E5B9;
//      z := (z xor (z >> 27)) * 0x94D049BB133111EB; z xor (z >> 31).
//   3. Fisher–Yates from the back: for i = n-1 down to 1, j := an unbiased number of 0
//      to i, and players i and j swap places. The unbiased number below b: draw r until
//      r >= (2^64 - b) mod b, then r mod b.
//   4. Table 1 takes the first `size` players in that order, table 2 the next, and so
//      on while `size` remain; the rest (fewer than `size`) have a bye.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "register/player_rules.h"
#include "transfer/player_lines.h"

namespace tv::rounds {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A number of 0 to bound - 1, each equally likely; bound > 0.
    std::uint64_t below(std::uint64_t bound);

private:
    std::uint64_t state_;
};

inline constexpr int kTableOfThree = 3;
inline constexpr int kTableOfFour = 4;
// Draw numbers the program picks by itself lie in 1 to this.
inline constexpr std::uint32_t kHighestPickedDrawNumber = 99999;

// A new draw number of 1 to kHighestPickedDrawNumber from the system's random source.
std::uint32_t pickDrawNumber();

struct Seat {
    std::uint32_t qq = 0;
    Text remark;
    friend bool operator==(const Seat&, const Seat&) = default;
};

struct Draw {
    int round = 1;
    std::uint32_t number = 0;
    int tableSize = kTableOfThree;
    std::vector<std::vector<Seat>> tables;
    std::vector<Seat> byes;
    [[nodiscard]] std::size_t players() const {
        return tables.size() * static_cast<std::size_t>(tableSize) + byes.size();
    }
};

// The players of round `round` (1 to 5): everyone for round 1, the winners of the
// round before for the others; in record order.
std::vector<Seat> roundPlayers(const std::vector<transfer::Player>& players, int round);

// Draws the tables (see above) for the players, in any order.
Draw drawTables(std::vector<Seat> players, int round, std::uint32_t number, int tableSize);

// The draw for the chat (GBK, CR LF after every line):
// "第二轮分桌（抽签号 4711，29 人，9 桌，轮空 2 人）：", one line per table
// "第1桌：12345678（甲）、…" (a remark in full-width brackets when there is one), and
// "轮空：…" when someone has a bye.
Text drawText(const Draw& draw);

using reg::roundName;
// "12345678（甲）", or the number alone without a remark.
Text seatText(std::uint32_t qq, const Text& remark);

}  // namespace tv::rounds
