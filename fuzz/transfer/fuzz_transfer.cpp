// Arbitrary bytes as a pasted player list and as a match or catalogue file: reading
// never fails hard, every player read keeps the rules of adding a player, and the
// CSV export of what was read reads back as the same players.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "register/player_rules.h"
#include "transfer/match_check.h"
#include "transfer/player_export.h"
#include "transfer/player_lines.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tv::transfer;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedInput parsed = parsePlayers(text, true);
    std::vector<Player> players;
    for (const ParsedPlayer& p : parsed.players) {
        require(p.player.qq >= 1);
        require(p.player.remark.size() <= tv::reg::kRemarkBytes);
        require(tv::reg::wholeCharacterBytes(p.player.remark, tv::reg::kRemarkBytes) == p.player.remark.size());
        players.push_back(p.player);
    }
    const ParsedInput again = parsePlayers(csvFile(players), false);
    require(again.csv && again.refused.empty() && again.players.size() == players.size());
    for (std::size_t i = 0; i < players.size(); ++i) require(again.players[i].player == players[i]);

    const tv::Bytes image(data, data + size);
    (void)checkImage(image, FileKind::Match, "fuzz.edb");
    std::vector<tv::Text> names;
    (void)checkImage(image, FileKind::Catalogue, "lishibisai.edb", &names);
    return 0;
}
