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

MarkResult writeMarks(store::RecordStore& store, const std::vector<MarkCandidate>& marks, int round, bool value) {
    MarkResult result;
    const auto stop = [&] {
        result.failed = true;
        result.busy = store.lastFailureWasBusy();
        result.failure = store.lastFailure();
    };
    store::Values values(static_cast<std::size_t>(markField(kRounds)));
    values[static_cast<std::size_t>(markField(round) - 1)].emplace(value);
    // Record numbers by id, read only once another copy has been found to move records.
    std::optional<std::unordered_map<std::int32_t, int>> numbers;
    for (const MarkCandidate& mark : marks) {
        bool fresh = false;  // `numbers` was read for this mark
        for (;;) {
            int record = mark.record;
            if (numbers) {
                const auto at = numbers->find(mark.id);
                record = at == numbers->end() ? 0 : at->second;
            }
            bool still = true;  // the record, read under its lock, still allows the write
            bool away = false;  // no record stands at that number now
            bool before = !value;
            const auto stillSo = [&] {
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
            };
            const bool written = record > 0 && store.withBusyRetry([&] {
                still = true;
                if (!store.goTo(record)) return false;
                away = store.recordNumber() != record;
                return !away && store.modifyRecord(values, mark.id, stillSo);
            });
            if (written) {
                result.changes.push_back({mark.id, mark.qq, round, before, value});
                break;
            }
            if (!still) {
                result.notWritten.push_back(mark);
                break;
            }
            if (record > 0 && !away && !store.lastFailureWasOtherRecord()) {
                stop();
                return result;
            }
            // Another copy moved or removed the record: look it up again by its id.
            if (fresh) {
                result.notWritten.push_back(mark);
                break;
            }
            std::vector<std::int32_t> ids;
            std::optional<std::vector<transfer::Player>> players;
            if (!store.withBusyRetry([&] {
                    players = transfer::readPlayers(store, nullptr, &ids);
                    return players.has_value();
                })) {
                stop();
                return result;
            }
            numbers.emplace();
            for (std::size_t i = 0; i < ids.size(); ++i) numbers->try_emplace(ids[i], static_cast<int>(i) + 1);
            fresh = true;
        }
    }
    return result;
}

}  // namespace tv::rounds
