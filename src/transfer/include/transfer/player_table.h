// The players of the store's current database, for code that speaks the store's one
// current database; they are read by the player table's one reader (register/player_table.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "register/player_table.h"
#include "store/record_store.h"
#include "transfer/player_lines.h"

namespace tv::transfer {

// Every record of the current database in record order (reg::readPlayers), without
// their ids; nullopt when the scan could not lock or read a record, `why` then says
// what. `ids`, when given, receives each record's id.
std::optional<std::vector<Player>> readPlayers(store::RecordStore& store, std::string* why = nullptr,
                                               std::vector<std::int32_t>* ids = nullptr);

}  // namespace tv::transfer
