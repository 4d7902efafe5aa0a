// What a match and the club stand at: a match's progress round by round, one
// player's history over every match of the catalogue, and the club's table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/file_system.h"
#include "transfer/player_lines.h"

namespace tv::rounds {

// A match's progress: players, winners per round, and who is still in (the winners of
// the last round anyone won; everyone while no round has a winner).
struct Progress {
    std::size_t players = 0;
    std::array<std::size_t, transfer::kRounds> winners{};
    int lastRound = 0;                   // the last round with a winner, 0 for none
    std::vector<std::uint32_t> stillIn;  // in record order
    std::vector<Text> stillInRemarks;
};
Progress progressOf(const std::vector<transfer::Player>& players);

// The progress for the chat (GBK, CR LF): a heading naming the match, the players,
// the winners of each round and who is still in.
Text progressText(const Text& match, const Progress& progress);

// One match of the catalogue as read for the club's figures.
struct ClubMatch {
    enum class State { Read, NoFile, Unreadable };
    Text name;
    State state = State::Read;
    std::string problem;  // for Unreadable: why (English)
    std::vector<transfer::Player> players;
};

struct Club {
    std::vector<ClubMatch> matches;  // in catalogue order
};

// The match names the catalogue of `directory` (UTF-8) lists, in record order, read
// under its lock; nullopt, with `why`, when there is no catalogue or it cannot be read.
std::optional<std::vector<Text>> catalogueNames(store::FileSystem& fs, const std::string& directory,
                                                std::string* why = nullptr);

// Reads the catalogue of `directory` (UTF-8) and every match it lists, each file
// read whole under its lock (waiting up to 2 seconds for another copy). Nullopt, with
// `why`, when the catalogue itself cannot be read.
std::optional<Club> readClub(store::FileSystem& fs, const std::string& directory, std::string* why = nullptr);

// The players of a match file's bytes; nullopt, with `why`, for bytes that are not a
// match file. Records marked deleted are left out.
std::optional<std::vector<transfer::Player>> playersOfImage(const Bytes& image, std::string* why = nullptr);

// The round (1 to 5) whose win is the match's title: the last round anyone won; 0 when
// nobody won any.
int titleRound(const std::vector<transfer::Player>& players);

struct HistoryEntry {
    Text match;
    transfer::Player player;  // the first record with the number
    bool title = false;
};

struct Totals {
    std::uint32_t qq = 0;
    int matches = 0;
    int roundsWon = 0;
    int titles = 0;
    friend bool operator==(const Totals&, const Totals&) = default;
};

struct History {
    std::vector<HistoryEntry> entries;  // in catalogue order
    Totals totals;
};
History playerHistory(const Club& club, std::uint32_t qq);

// Everyone who played, ranked by titles, then rounds won, then matches (more first),
// equal ones by QQ number.
std::vector<Totals> leaderboard(const Club& club);
// The rank of each standing: 1 + the number of standings ahead of it (equal titles,
// rounds and matches share a rank).
std::vector<int> ranks(const std::vector<Totals>& standings);

// The matches that could not be read, for the texts: "名称（文件缺失）" or
// "名称（无法读取）", joined by "、"; empty when all were read.
Text unreadMatchesText(const Club& club);

// The texts for the chat (GBK, CR LF).
Text historyText(const History& history, const Club& club);
// `top` limits the lines (0: all).
Text leaderboardText(const std::vector<Totals>& standings, const Club& club, std::size_t top);

}  // namespace tv::rounds
