// Round marks set from a list: which QQ numbers of a pasted text can be marked as
// winners of a round, and the one write path of round marks, which re-checks every
// record under its lock so that it is safe beside another copy of the program.
#pragma once

#include <cstdint>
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

// Sets the mark of `round` of each candidate's record to `value`, one modifyRecord
// each. Under the record's lock each write checks that the record still is the one
// planned (its id), still holds the QQ number, does not hold `value` already and, for
// a win after round 1, still has the win of the round before; otherwise it writes
// nothing and the candidate goes to `notWritten`. A record another copy moved (a purge)
// is looked up again by its id. A lock held elsewhere is waited for up to 2 seconds
// per record; then the writing stops. The current database must be the match.
MarkResult writeMarks(store::RecordStore& store, const std::vector<MarkCandidate>& marks, int round, bool value);

}  // namespace tv::rounds
