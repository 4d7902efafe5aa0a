// Reading a match's players in one scan and adding a batch of them.
#include "transfer/player_table.h"

#include <variant>

#include "register/player_rules.h"

namespace tv::transfer {

namespace {

constexpr int kQqField = 1;
constexpr int kRemarkField = 7;

}  // namespace

namespace {

// Puts the cursor back on record number `number` (0: before the first record; above
// the count: the end position).
void restoreCursor(store::RecordStore& store, int number) {
    if (number <= 0) {
        store.goFirst();
        (void)store.skip(-1);
        return;
    }
    const int count = store.recordCount();
    if (number <= count) {
        (void)store.goTo(number);
    } else if (count > 0) {
        (void)store.goTo(count);
        (void)store.skip();
    } else {
        store.goFirst();
    }
}

}  // namespace

std::optional<std::vector<Player>> readPlayers(store::RecordStore& store, std::string* why,
                                               std::vector<std::int32_t>* ids) {
    std::vector<Player> players;
    if (ids != nullptr) ids->clear();
    bool wrongKind = false;
    const int before = store.recordNumber();
    store.goFirst();
    // The condition never holds: find visits every record once, under the count's lock.
    const bool hit = store.find([&] {
        Player player;
        const store::FieldValue qq = store.readField(kQqField);
        const auto* number = std::get_if<std::int32_t>(&qq.value);
        if (qq.type != store::FieldType::Integer || number == nullptr) wrongKind = true;
        player.qq = number != nullptr ? reg::qqOfField(*number) : 0;
        for (int round = 0; round < kRounds; ++round) {
            const store::FieldValue mark = store.readField(2 + round);
            const bool* won = std::get_if<bool>(&mark.value);
            if (mark.type != store::FieldType::Logical || won == nullptr) wrongKind = true;
            player.rounds[static_cast<std::size_t>(round)] = won != nullptr && *won;
        }
        store::FieldValue remark = store.readField(kRemarkField);
        if (Text* text = std::get_if<Text>(&remark.value); remark.type == store::FieldType::Text && text != nullptr) {
            player.remark = std::move(*text);
        } else {
            wrongKind = true;
        }
        players.push_back(std::move(player));
        if (ids != nullptr) ids->push_back(store.recordId().value_or(0));
        return wrongKind;
    });
    const bool failed = store.lastFindFailed();
    // The scan visits records from 1 on; the current record the other operations rely
    // on stays where it was.
    restoreCursor(store, before);
    if (wrongKind) {
        if (why != nullptr) *why = "a field is not of the kind a match file has";
        return std::nullopt;
    }
    if (hit || failed) {
        if (why != nullptr) *why = store.lastFailure();
        return std::nullopt;
    }
    return players;
}

std::unordered_set<std::uint32_t> qqNumbers(const std::vector<Player>& players) {
    std::unordered_set<std::uint32_t> numbers;
    numbers.reserve(players.size());
    for (const Player& player : players) numbers.insert(player.qq);
    return numbers;
}

int addPlayers(store::RecordStore& store, const std::vector<ParsedPlayer>& players) {
    int added = 0;
    store::Values values(1 + kRounds + 1);
    for (const ParsedPlayer& parsed : players) {
        const Player& player = parsed.player;
        // The low 32 bits in the signed field: the bytes the program has always written.
        values[0].emplace(static_cast<std::int32_t>(player.qq));
        for (int round = 0; round < kRounds; ++round) {
            values[1 + static_cast<std::size_t>(round)].emplace(player.rounds[static_cast<std::size_t>(round)]);
        }
        values[1 + kRounds].emplace(player.remark);
        if (!store.withBusyRetry([&] { return store.addRecord(values); })) break;
        ++added;
    }
    return added;
}

}  // namespace tv::transfer
