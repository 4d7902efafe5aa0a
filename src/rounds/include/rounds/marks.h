// Round marks set from a list: which QQ numbers of a pasted text can be marked as
// winners of a round, and the one write path of round marks, which re-checks every
// record under its lock so that it is safe beside another copy of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rounds/qq_scan.h"
#include "store/record_store.h"
#include "transfer/player_lines.h"

namespace tv::rounds {

inline constexpr int kRounds = transfer::kRounds;

// A QQ number of the text and, when the match holds it, the first record holding it.
struct MarkCandidate {
    std::uint32_t qq = 0;
    int line = 0;         // where the text names it first
    int record = 0;       // record number; 0 when the match does not hold the number
    std::int32_t id = 0;  // that record's id
};

// What marking the numbers of a text as winners of `round` (1 to 5) would do.
struct MarkPlan {
    int round = 1;
    std::vector<MarkCandidate> toMark;         // in text order
    std::vector<MarkCandidate> alreadyMarked;  // won the round already
    std::vector<MarkCandidate> notInMatch;     // no player of the match has the number
    std::vector<MarkCandidate> notEligible;    // did not win the round before
    int repeated = 0;                          // later mentions of a number named before
};

// Sorts every number found into one group; a number is judged once, at its first
// mention. `players` and `ids` are the match's records in order (ids[i] of record i+1).
MarkPlan planMarks(const std::vector<FoundQq>& found, const std::vector<transfer::Player>& players,
                   const std::vector<std::int32_t>& ids, int round);

// A match's records in order and the id of each (ids[i] of record i + 1).
struct MatchTable {
    std::vector<transfer::Player> players;
    std::vector<std::int32_t> ids;
};
// Reads the current database (a match) in one scan, retried for up to 2 seconds while
// another copy holds a lock; nullopt when it cannot be read.
std::optional<MatchTable> readMatchTable(store::RecordStore& store);

// One round mark as a write changed it: the unit an undo takes back.
struct MarkChange {
    std::int32_t id = 0;
    std::uint32_t qq = 0;
    int round = 1;
    bool before = false;
    bool after = true;
    friend bool operator==(const MarkChange&, const MarkChange&) = default;
};

struct MarkResult {
    std::vector<MarkChange> changes;        // what was written, in order
    std::vector<MarkCandidate> notWritten;  // another copy changed or removed the record meanwhile
    bool failed = false;                    // stopped part-way; `failure` says why
    bool busy = false;                      // ... because another copy kept a lock
    std::string failure;
};

// Sets the mark of `round` of each candidate's record to `value`, in one scan of the
// current database (the match). Each record is tested under its lock, and a
// candidate's is written under that same lock after a check of the record as it is
// then: still the one planned (its id, wherever another copy's purge moved it), still
// holding the QQ number, not holding `value` already and, for a win after round 1,
// still holding the win of the round before; otherwise nothing is written and the
// candidate goes to `notWritten`, as does one whose record is gone. A lock held
// elsewhere is waited for up to 2 seconds (what is written stays written); then the
// writing stops with `failed`.
MarkResult writeMarks(store::RecordStore& store, const std::vector<MarkCandidate>& marks, int round, bool value);

}  // namespace tv::rounds
