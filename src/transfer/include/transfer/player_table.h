// The players of a match file through the record store: all of them read in one scan,
// and a batch of new ones added.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/record_store.h"
#include "transfer/player_lines.h"

namespace tv::transfer {

// Every record of the current database (a match table) in record order, read in one
// `find` that holds the record count's lock throughout, so another copy cannot add or
// purge in the middle. Nullopt when the scan could not lock or read a record, or when
// a field is not of the kind a match table has; `why` then says what. `ids`, when
// given, receives each record's id (its RecordHeader) read in the same scan.
std::optional<std::vector<Player>> readPlayers(store::RecordStore& store, std::string* why = nullptr,
                                               std::vector<std::int32_t>* ids = nullptr);

// The QQ numbers of the players.
std::unordered_set<std::uint32_t> qqNumbers(const std::vector<Player>& players);

// Adds the players to the current database in order, each with `addRecord` retried for
// up to 2 seconds while another copy holds a lock. Stops at the first that fails.
// Returns how many were added.
int addPlayers(store::RecordStore& store, const std::vector<ParsedPlayer>& players);

}  // namespace tv::transfer
