// Planning and writing round marks from a list.
#include "rounds/marks.h"

#include <unordered_map>
#include <unordered_set>

#include "register/player_rules.h"
#include "transfer/player_table.h"

namespace tv::rounds {

namespace {

constexpr int kQqField = 1;
constexpr int markField(int round) { return round + 1; }

bool won(const transfer::Player& player, int round) { return player.rounds[static_cast<std::size_t>(round - 1)]; }

}  // namespace

MarkPlan planMarks(const std::vector<FoundQq>& found, const std::vector<transfer::Player>& players,
                   const std::vector<std::int32_t>& ids, int round) {
    MarkPlan plan;
    plan.round = round;
    // The first record of each number, as the search of the edit group finds it.
    std::unordered_map<std::uint32_t, std::size_t> first;
    first.reserve(players.size());
    for (std::size_t i = 0; i < players.size(); ++i) first.try_emplace(players[i].qq, i);
    std::unordered_set<std::uint32_t> judged;
    judged.reserve(found.size());
    for (const FoundQq& number : found) {
        if (!judged.insert(number.qq).second) {
            ++plan.repeated;
            continue;
        }
        MarkCandidate candidate{number.qq, number.line};
        const auto at = first.find(number.qq);
        if (at == first.end()) {
            plan.notInMatch.push_back(candidate);
            continue;
        }
        const transfer::Player& player = players[at->second];
        candidate.record = static_cast<int>(at->second) + 1;
        candidate.id = at->second < ids.size() ? ids[at->second] : 0;
        if (won(player, round)) {
            plan.alreadyMarked.push_back(candidate);
        } else if (round > 1 && !won(player, round - 1)) {
            plan.notEligible.push_back(candidate);
        } else {
            plan.toMark.push_back(candidate);
        }
    }
    return plan;
}

std::optional<MatchTable> readMatchTable(store::RecordStore& store) {
    MatchTable table;
    std::optional<std::vector<transfer::Player>> players;
    if (!store.withBusyRetry([&] {
            players = transfer::readPlayers(store, nullptr, &table.ids);
            return players.has_value();
        })) {
        return std::nullopt;
    }
    table.players = std::move(*players);
    return table;
}

MarkResult writeMarks(store::RecordStore& store, const std::vector<MarkCandidate>& marks, int round, bool value) {
    MarkResult result;
    store::Values values(static_cast<std::size_t>(markField(kRounds)));
    values[static_cast<std::size_t>(markField(round) - 1)].emplace(value);
    // The candidates by record id: a record another copy moved (a purge) is met where
    // it stands now. Ids are never reused, so an id met is the record planned.
    std::unordered_map<std::int32_t, std::size_t> byId;
    byId.reserve(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) byId.try_emplace(marks[i].id, i);
    std::vector<bool> settled(marks.size(), false);

    // One scan of the records under the record count's lock, each record under its own
    // lock while it is tested; the write of a candidate's record takes that same lock
    // again (counted, no second lock call) and re-checks the record as it reads it.
    const auto scan = [&] {
        store.goFirst();
        const bool hit = store.find([&] {
            const std::optional<std::int32_t> id = store.recordId();
            const auto at = id ? byId.find(*id) : byId.end();
            if (at == byId.end() || settled[at->second]) return false;
            const MarkCandidate& mark = marks[at->second];
            bool still = true;
            bool before = !value;
            const bool written = store.modifyRecord(values, mark.id, [&] {
                const store::FieldValue qq = store.readField(kQqField);
                const auto* stored = std::get_if<std::int32_t>(&qq.value);
                const store::FieldValue mine = store.readField(markField(round));
                const auto* current = std::get_if<bool>(&mine.value);
                if (current != nullptr) before = *current;
                still =
                    stored != nullptr && reg::qqOfField(*stored) == mark.qq && current != nullptr && *current != value;
                if (still && value && round > 1) {
                    const store::FieldValue previous = store.readField(markField(round - 1));
                    const auto* earlier = std::get_if<bool>(&previous.value);
                    still = earlier != nullptr && *earlier;
                }
                return still;
            });
            if (written) {
                result.changes.push_back({mark.id, mark.qq, round, before, value});
            } else if (still) {
                return true;  // the write itself failed: the scan ends here
            } else {
                result.notWritten.push_back(mark);
            }
            settled[at->second] = true;
            return false;
        });
        return !hit && !store.lastFindFailed();
    };
    // A lock another copy holds is waited for; what was settled stays settled.
    if (!store.withBusyRetry(scan)) {
        result.failed = true;
        result.busy = store.lastFailureWasBusy();
        result.failure = store.lastFailure();
        return result;
    }
    // A record no longer there: another copy deleted the player.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (!settled[i]) result.notWritten.push_back(marks[i]);
    }
    return result;
}

}  // namespace tv::rounds
