// The duplicate rule of adding a player, applied to a whole input at once.
#include "transfer/import_plan.h"

namespace tv::transfer {

// Splits parsed players into those to add and those to skip, then writes the first group.
// planImport tests the match's numbers before those seen earlier in the input, so a number found
// in both is marked inMatch. importPlayers runs it inside whileAppending, on numbers read in that
// same step.
ImportPlan planImport(ParsedInput input, const std::unordered_set<std::uint32_t>& inMatch) {
    ImportPlan plan;
    plan.refused = std::move(input.refused);
    plan.round1Won = input.round1Won;
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(input.players.size());
    for (ParsedPlayer& parsed : input.players) {
        const std::uint32_t qq = parsed.player.qq;
        if (inMatch.contains(qq)) {
            plan.duplicates.push_back({parsed.line, qq, true});
        } else if (!seen.insert(qq).second) {
            plan.duplicates.push_back({parsed.line, qq, false});
        } else {
            if (parsed.remarkCut) ++plan.remarksCut;
            plan.toAdd.push_back(std::move(parsed));
        }
    }
    return plan;
}

Imported importPlayers(store::Table& table, const ParsedInput& input) {
    Imported done;
    done.status = table.whileAppending([&] {
        const store::Result<std::vector<reg::Player>> existing = reg::readPlayers(table);
        // Leaves before anything is planned, so plan and added stay empty.
        if (!existing) return false;
        done.plan = planImport(input, reg::qqNumbers(*existing));
        std::vector<reg::Player> toAdd;
        toAdd.reserve(done.plan.toAdd.size());
        for (const ParsedPlayer& parsed : done.plan.toAdd) toAdd.push_back(parsed.player);
        done.added = reg::addPlayers(table, toAdd);
        return true;
    });
    // A failure of the step itself takes precedence over the status of the adds.
    if (done.status && !done.added.status) done.status = done.added.status;
    return done;
}

}  // namespace tv::transfer
