// The table draw: generator, shuffle, seating and its text.
#include "rounds/draw.h"

#include <algorithm>
#include <array>
#include <random>

#include "base/text_ops.h"
#include "register/player_rules.h"

namespace tv::rounds {

// Only the addition changes the state; the mixing works on a copy. The arithmetic is unsigned and
// wraps at 2^64, which the sequence depends on.
std::uint64_t SplitMix64::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Rejecting the lowest `threshold` values leaves a multiple of `bound`, so every remainder is
// equally frequent. For a bound of 3 the threshold is 1: r = 0 is drawn again, and the 2^64 - 1
// values left divide evenly by 3.
std::uint64_t SplitMix64::below(std::uint64_t bound) {
    // (2^64 - bound) mod bound, in 64-bit arithmetic.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t r = next();
        if (r >= threshold) return r % bound;
    }
}

// The standard distribution may differ between libraries, but it only picks the number; the draw
// made from that number uses `SplitMix64` alone.
std::uint32_t pickDrawNumber() {
    std::random_device source;
    return std::uniform_int_distribution<std::uint32_t>(1, kHighestPickedDrawNumber)(source);
}

std::vector<Seat> roundPlayers(const std::vector<transfer::Player>& players, int round) {
    std::vector<Seat> seats;
    for (const transfer::Player& player : players) {
        // `rounds[0]` is round 1, so the round before `round` is at `round - 2`: round 3 reads
        // `rounds[1]`. Round 1 must be tested first, as its index would be -1.
        if (round == 1 || player.rounds[static_cast<std::size_t>(round - 2)])
            seats.push_back({player.qq, player.remark});
    }
    return seats;
}

Draw drawTables(std::vector<Seat> players, int round, std::uint32_t number, int tableSize) {
    Draw draw;
    draw.round = round;
    draw.number = number;
    draw.tableSize = tableSize;
    // The shuffle works on positions, so without this sort the same number would give other tables
    // for another input order.
    std::stable_sort(players.begin(), players.end(), [](const Seat& a, const Seat& b) { return a.qq < b.qq; });
    SplitMix64 generator(number);
    // `i` counts the players still to be placed. None or one takes no number from the generator.
    for (std::size_t i = players.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(generator.below(i));
        std::swap(players[i - 1], players[j]);
    }
    const auto size = static_cast<std::size_t>(tableSize);
    // Rounds down to full tables: 29 players at tables of 3 give 27 seated and 2 byes. `tableSize`
    // must be above 0.
    const std::size_t seated = players.size() / size * size;
    for (std::size_t at = 0; at < seated; at += size) {
        draw.tables.emplace_back(std::make_move_iterator(players.begin() + static_cast<std::ptrdiff_t>(at)),
                                 std::make_move_iterator(players.begin() + static_cast<std::ptrdiff_t>(at + size)));
    }
    draw.byes.assign(std::make_move_iterator(players.begin() + static_cast<std::ptrdiff_t>(seated)),
                     std::make_move_iterator(players.end()));
    return draw;
}

Text seatText(std::uint32_t qq, const Text& remark) {
    Text text = decimalText(qq);
    if (!remark.empty()) text += "（"_gbk + remark + "）"_gbk;
    return text;
}

namespace {

Text seatList(const std::vector<Seat>& seats) {
    Text text;
    for (std::size_t i = 0; i < seats.size(); ++i) {
        if (i > 0) text += "、"_gbk;
        text += seatText(seats[i].qq, seats[i].remark);
    }
    return text;
}

}  // namespace

Text drawText(const Draw& draw) {
    const auto count = [](std::size_t n) { return decimalText(static_cast<std::int64_t>(n)); };
    Text text = roundName(draw.round) + "分桌（抽签号 "_gbk + decimalText(draw.number) + "，"_gbk +
                count(draw.players()) + " 人，"_gbk + count(draw.tables.size()) + " 桌，轮空 "_gbk +
                count(draw.byes.size()) + " 人）：\r\n"_gbk;
    for (std::size_t t = 0; t < draw.tables.size(); ++t) {
        text += "第"_gbk + count(t + 1) + "桌："_gbk + seatList(draw.tables[t]) + "\r\n"_gbk;
    }
    if (!draw.byes.empty()) text += "轮空："_gbk + seatList(draw.byes) + "\r\n"_gbk;
    return text;
}

}  // namespace tv::rounds
