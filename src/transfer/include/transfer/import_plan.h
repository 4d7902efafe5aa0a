// What an import will do before anything is written: the players to add, the lines
// skipped as duplicates and the lines refused.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "transfer/player_lines.h"

namespace tv::transfer {

struct Duplicate {
    int line = 0;
    std::uint32_t qq = 0;
    bool inMatch = false;  // the match holds it already; else an earlier line has it
};

struct ImportPlan {
    std::vector<ParsedPlayer> toAdd;  // in input order
    std::vector<Duplicate> duplicates;
    std::vector<RefusedLine> refused;
    int remarksCut = 0;  // players to add whose remark was cut
    // The round 1 mark the players of a plain list get (none for CSV rows).
    std::optional<bool> round1Won;
};

// Applies the duplicate rule of adding a player: a QQ number the match holds, or one
// an earlier line of the input has, is skipped. `inMatch` holds the match's numbers.
ImportPlan planImport(ParsedInput input, const std::unordered_set<std::uint32_t>& inMatch);

}  // namespace tv::transfer
