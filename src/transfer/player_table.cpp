// The current database's players through the player table's reader.
#include "transfer/player_table.h"

#include "store/table.h"

namespace tv::transfer {

std::optional<std::vector<Player>> readPlayers(store::RecordStore& store, std::string* why,
                                               std::vector<std::int32_t>* ids) {
    std::optional<store::Table> table = store.currentTable();
    if (!table) {
        if (why != nullptr) *why = "no current database";
        return std::nullopt;
    }
    store::Result<std::vector<Player>> players = reg::readPlayers(*table);
    if (!players) {
        if (why != nullptr) *why = store.lastFailure();
        return std::nullopt;
    }
    // The ids go apart, as this reader has always given them.
    if (ids != nullptr) ids->clear();
    for (Player& player : *players) {
        if (ids != nullptr) ids->push_back(player.id.value_or(0));
        player.id.reset();
    }
    return std::move(*players);
}

}  // namespace tv::transfer
