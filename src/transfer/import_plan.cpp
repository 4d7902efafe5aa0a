// The duplicate rule of adding a player, applied to a whole input at once.
#include "transfer/import_plan.h"

namespace tv::transfer {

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

}  // namespace tv::transfer
