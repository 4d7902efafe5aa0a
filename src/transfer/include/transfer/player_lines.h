// Players read from text brought in from outside: a list of one player a line (a QQ
// number, optionally a separator and a remark), or the CSV this program exports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "register/player_table.h"

namespace tv::transfer {

// The player value of the match files (register/player_table.h).
using reg::Player;
inline constexpr int kRounds = reg::kRoundCount;

// Why a line cannot become a player.
enum class Refusal {
    NotGbk,      // a character the program's texts cannot hold
    NoQq,        // the line starts with a separator: no QQ number
    NotANumber,  // the QQ part holds no whole number
    OutOfRange,  // a QQ number outside 1 to 4294967295
    BadMark,     // a CSV round column that is neither 1 nor 0
    BadColumns,  // a CSV row without exactly the seven columns
    BadQuotes,   // a CSV quoted field that never ends
};

struct ParsedPlayer {
    int line = 0;  // where the player's line (or CSV row) starts, from 1
    Player player;
    bool remarkCut = false;  // the remark was longer than a match file holds
};

struct RefusedLine {
    int line = 0;
    std::string text;  // the line as given, UTF-8
    Refusal why = Refusal::NotANumber;
};

struct ParsedInput {
    bool csv = false;  // the text was CSV with this program's header row
    // The round 1 mark every player of a plain list gets; none for CSV, whose rows
    // carry their own marks.
    std::optional<bool> round1Won;
    std::vector<ParsedPlayer> players;
    std::vector<RefusedLine> refused;
};

// The header row of the CSV, without its line end.
const std::string& csvHeaderRow();

// Reads the players of a UTF-8 text (a byte-order mark is skipped). When its first
// non-blank line is the CSV header row, every further row is a CSV record carrying
// its own five marks; otherwise each non-blank line is a QQ number, then optionally a
// separator (tab, comma, space, full-width comma or full-width space) and the remark,
// and `round1Won` is its round 1 mark. Full-width digits count as digits. A remark is
// cut to what a match file holds, at a character boundary.
ParsedInput parsePlayers(std::string_view utf8, bool round1Won);

// Text brought in from a file or standard input as UTF-8: text files saved on Chinese
// Windows are mostly GBK, so an input that is not UTF-8 but reads whole as GBK is
// converted; anything else is given back unchanged.
std::string inputAsUtf8(std::string input);

// A short Chinese reason for a refusal (GBK), for the user.
const Text& refusalText(Refusal why);
// The same in English, for the command line.
const char* refusalName(Refusal why);

}  // namespace tv::transfer
