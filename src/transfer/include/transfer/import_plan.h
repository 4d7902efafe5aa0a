// What an import will do before anything is written: the players to add, the lines
// skipped as duplicates and the lines refused.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "register/player_table.h"
#include "store/status.h"
#include "store/table.h"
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

// An import written: the plan made from the table as it stood when the adds began,
// and what was added.
struct Imported {
    ImportPlan plan;
    reg::Added added;
    store::Status status;  // why not every player of the plan was added (or none read)
};
// Plans `input` against the table and adds the players, as one step no other copy can
// split: the record count's lock is held from the reading of the table's numbers to the
// last add, so a number another copy added before (after a question was asked, say) is
// skipped and counted as such, and two imports at once never store a number twice.
Imported importPlayers(store::Table& table, const ParsedInput& input);

}  // namespace tv::transfer
