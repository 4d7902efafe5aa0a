// Progress, history and the club's table, read from the files without the store:
// every match file is read whole under its lock and decoded in memory.
#include "rounds/club.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "register/player_rules.h"
#include "rounds/draw.h"
#include "store/database_file.h"
#include "transfer/match_check.h"

namespace tv::rounds {

namespace {

namespace layout = store::layout;

// Held as std::size_t, so the round loops compare it with their unsigned index and can use that
// index directly on a player's `rounds`.
constexpr std::size_t kRounds = transfer::kRounds;

Text number(std::size_t n) { return decimalText(static_cast<std::int64_t>(n)); }

}  // namespace

// Works in three passes that build on each other: winners are counted per round, the last round
// with a winner is found from those counts, and then the players who won that round are gathered.
// An empty match leaves all counts and `lastRound` at 0.
Progress progressOf(const std::vector<transfer::Player>& players) {
    Progress progress;
    progress.players = players.size();
    for (const transfer::Player& player : players) {
        for (std::size_t r = 0; r < kRounds; ++r) progress.winners[r] += player.rounds[r] ? 1 : 0;
    }
    // Runs from the last round down and stops at the first one with a winner, so a gap below it
    // does not matter: winners of 8, 0, 3, 0, 0 give `lastRound` 3. `r` is the round number, one
    // above the array index, which keeps the unsigned counter from passing below zero.
    for (std::size_t r = kRounds; r > 0 && progress.lastRound == 0; --r) {
        if (progress.winners[r - 1] > 0) progress.lastRound = static_cast<int>(r);
    }
    for (const transfer::Player& player : players) {
        // The test for 0 has to come first: it lets everyone through while no round is won, and it
        // keeps `lastRound - 1` from becoming index -1.
        if (progress.lastRound == 0 || player.rounds[static_cast<std::size_t>(progress.lastRound - 1)]) {
            // Number and remark are pushed as a pair, since `progressText` reads both lists with
            // one index.
            progress.stillIn.push_back(player.qq);
            progress.stillInRemarks.push_back(player.remark);
        }
    }
    return progress;
}

// Expects `stillIn` and `stillInRemarks` to be of equal length, as `progressOf` leaves them.
// Rounds without a winner still get their line, with a count of 0.
Text progressText(const Text& match, const Progress& progress) {
    Text text = "比赛进度："_gbk + match + "\r\n"_gbk;
    text += "选手："_gbk + number(progress.players) + " 人\r\n"_gbk;
    for (std::size_t r = 0; r < kRounds; ++r) {
        text += roundName(static_cast<int>(r) + 1) + "胜者："_gbk + number(progress.winners[r]) + " 人\r\n"_gbk;
    }
    text += "仍在比赛（"_gbk + number(progress.stillIn.size()) + " 人）："_gbk;
    for (std::size_t i = 0; i < progress.stillIn.size(); ++i) {
        if (i > 0) text += "、"_gbk;
        text += seatText(progress.stillIn[i], progress.stillInRemarks[i]);
    }
    return text + "\r\n"_gbk;
}

// Decodes in an order that matters: the kind check first, then the header, then the descriptors,
// and the records last, because each step relies on sizes or offsets the one before has
// established. `why` may be null and is written on failure alone.
std::optional<std::vector<transfer::Player>> playersOfImage(const Bytes& image, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<std::vector<transfer::Player>> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    if (auto problem = transfer::kindProblem(image, transfer::FileKind::Match)) return fail(*problem);
    // kindProblem has checked the header, the descriptors and the fields' kinds.
    const store::FileHeader header = store::FileHeader::decode(std::span(image).first<layout::kFileHeaderSize>());
    const std::int32_t fieldCount = store::loadI32(image.data() + layout::kFieldCountOffset);
    // The records start right behind the last descriptor. The sum is done in 64 bits, so a large
    // field count does not overflow a 32-bit product.
    const std::int64_t first = layout::kDescriptorsOffset + layout::kDescriptorSize * std::int64_t{fieldCount};
    std::vector<store::FieldDescriptor> fields;
    const auto descriptors = std::span(image).subspan(static_cast<std::size_t>(layout::kDescriptorsOffset),
                                                      static_cast<std::size_t>(first - layout::kDescriptorsOffset));
    if (auto problem = store::checkDescriptors(header, descriptors, fields)) return fail(*problem);
    const std::int64_t length = header.recordLength;
    // Integer division counts complete records only: with 1000 bytes behind the descriptors and
    // records of 300 bytes, `present` is 3 and the last 100 bytes are left alone.
    const std::int64_t present = (static_cast<std::int64_t>(image.size()) - first) / length;
    // The smaller of the header's count and what the bytes hold bounds the loop. A header that
    // names 100 records over bytes for 40 yields 40, and no record is read past the end of the
    // image.
    const std::int64_t count = std::min<std::int64_t>(header.recordCount, present);
    std::vector<transfer::Player> players;
    // A negative count from the header is raised to 0 before the cast; as std::size_t it would
    // turn into an enormous reservation. The loop below does not run for it either.
    players.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = image.data() + first + i * length;
        if (store::loadI32(record) <= 0) continue;  // marked deleted
        transfer::Player& player = players.emplace_back();
        // Field positions are fixed here: 0 is the number, 1 to 5 are the rounds in order and 6 is
        // the remark. A change to the order of the match file's fields has to be followed in these
        // lines.
        player.qq = reg::qqOfField(store::loadI32(record + fields[0].valueOffset));
        for (std::size_t r = 0; r < kRounds; ++r) player.rounds[r] = record[fields[1 + r].valueOffset] != 0;
        const auto* remark = reinterpret_cast<const char*>(record + fields[6].valueOffset);
        const auto width = static_cast<std::size_t>(fields[6].valueWidth());
        // The remark ends at its first zero byte, or at the full field width when there is none,
        // so a remark that fills its field needs no terminator.
        player.remark = Text(std::string_view(remark, std::find(remark, remark + width, '\0') - remark));
    }
    return players;
}

// Checks in turn that the file exists, can be read and is of the catalogue kind, each failure with
// its own message in `why`. `readClub` passes its own `why` straight through to here.
std::optional<std::vector<Text>> catalogueNames(store::FileSystem& fs, const std::string& directory, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<std::vector<Text>> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    const std::string cataloguePath = folder::cataloguePath(directory);
    if (!fs.exists(cataloguePath)) return fail(directory + " holds no catalogue (lishibisai.edb)");
    const transfer::FileRead catalogue = transfer::readLocked(fs, cataloguePath);
    if (!catalogue.bytes) return fail("the catalogue cannot be read: " + catalogue.error);
    if (auto problem = transfer::kindProblem(*catalogue.bytes, transfer::FileKind::Catalogue)) {
        return fail("the catalogue cannot be read: " + *problem);
    }
    // Filled by `checkImage` through the pointer. The result of that call is discarded, so what it
    // reports about the catalogue does not make this function fail; the kind check above does
    // that.
    std::vector<Text> names;
    (void)transfer::checkImage(*catalogue.bytes, transfer::FileKind::Catalogue, std::string(folder::kCatalogueFileName),
                               &names);
    return names;
}

// A match that fails does not end the reading: it stays in the list with its state set and no
// players, so the figures can go on without it and the texts can name it. Only a failure of the
// catalogue gives nullopt.
std::optional<Club> readClub(store::FileSystem& fs, const std::string& directory, std::string* why) {
    std::optional<std::vector<Text>> listed = catalogueNames(fs, directory, why);
    if (!listed) return std::nullopt;
    std::vector<Text>& names = *listed;
    Club club;
    club.matches.reserve(names.size());
    for (Text& name : names) {
        // The entry starts in state `Read` by its default, so just the failing paths below set a
        // state. The entry is added before any check, which keeps one entry per listed name in
        // catalogue order.
        ClubMatch& match = club.matches.emplace_back();
        match.name = std::move(name);
        const std::optional<std::string> path = folder::matchFilePath(directory, match.name);
        // Both tests come before the disk is touched, and `path` must hold a value before it is
        // dereferenced further down.
        if (!path || !folder::isMatchFileName(match.name)) {
            match.state = ClubMatch::State::Unreadable;
            match.problem = "the name cannot name a file";
            continue;
        }
        if (!fs.exists(*path)) {
            match.state = ClubMatch::State::NoFile;
            continue;
        }
        const transfer::FileRead read = transfer::readLocked(fs, *path);
        std::optional<std::vector<transfer::Player>> players;
        // `playersOfImage` writes its reason straight into the match's `problem`. When the read
        // itself failed, `players` stays empty and the read's error is taken instead, so both
        // failures meet in the one test below.
        if (read.bytes) players = playersOfImage(*read.bytes, &match.problem);
        if (!read.bytes) match.problem = read.error;
        if (!players) {
            match.state = ClubMatch::State::Unreadable;
            continue;
        }
        match.players = std::move(*players);
    }
    return club;
}

// Gives the same round as `progressOf` finds for `lastRound`, without the counts.
int titleRound(const std::vector<transfer::Player>& players) {
    int last = 0;
    for (const transfer::Player& player : players) {
        // Looks only at rounds above the best found so far. With `last` at 3, the next player is
        // tested for rounds 5 and 4 alone, so `last` can rise but not fall.
        for (std::size_t r = kRounds; r > static_cast<std::size_t>(last); --r) {
            if (player.rounds[r - 1]) {
                last = static_cast<int>(r);
                break;
            }
        }
    }
    return last;
}

namespace {

int roundsWon(const transfer::Player& player) {
    return static_cast<int>(std::count(player.rounds.begin(), player.rounds.end(), true));
}

// The test for 0 guards the index when nobody has won a round. Every winner of the title round
// counts, so a match whose last won round has three winners gives three titles.
bool wonTitle(const transfer::Player& player, int title) {
    return title > 0 && player.rounds[static_cast<std::size_t>(title - 1)];
}

}  // namespace

// Matches that were not read have no players and so drop out of the search by themselves. A number
// found nowhere gives no entries and zero totals, with `qq` still set for the heading.
History playerHistory(const Club& club, std::uint32_t qq) {
    History history;
    history.totals.qq = qq;
    for (const ClubMatch& match : club.matches) {
        const auto at = std::find_if(match.players.begin(), match.players.end(),
                                     [&](const transfer::Player& p) { return p.qq == qq; });
        if (at == match.players.end()) continue;
        // The title round is taken from all players of the match, not from this player's own last
        // win.
        const bool title = wonTitle(*at, titleRound(match.players));
        history.entries.push_back({match.name, *at, title});
        ++history.totals.matches;
        history.totals.roundsWon += roundsWon(*at);
        history.totals.titles += title ? 1 : 0;
    }
    return history;
}

// Gathers the totals in a map by number in one pass over the matches, then copies them to a vector
// and sorts it. `ranks` and `leaderboardText` rely on that order.
std::vector<Totals> leaderboard(const Club& club) {
    std::unordered_map<std::uint32_t, Totals> byQq;
    std::unordered_map<std::uint32_t, int> seenIn;  // the match a number was last counted in
    for (std::size_t m = 0; m < club.matches.size(); ++m) {
        const ClubMatch& match = club.matches[m];
        const int title = titleRound(match.players);
        for (const transfer::Player& player : match.players) {
            // A number twice in one match counts once, with its first record.
            auto [seen, fresh] = seenIn.try_emplace(player.qq, static_cast<int>(m));
            // `fresh` is needed because a new entry already holds `m`. A number first met in match
            // 0 is fresh and counts; its second record there is not fresh and holds 0, so it is
            // skipped; in match 1 the stored 0 differs from 1 and it counts again.
            if (!fresh && seen->second == static_cast<int>(m)) continue;
            seen->second = static_cast<int>(m);
            Totals& totals = byQq.try_emplace(player.qq, Totals{player.qq}).first->second;
            ++totals.matches;
            totals.roundsWon += roundsWon(player);
            totals.titles += wonTitle(player, title) ? 1 : 0;
        }
    }
    std::vector<Totals> standings;
    standings.reserve(byQq.size());
    for (const auto& [qq, totals] : byQq) standings.push_back(totals);
    // The map gives its entries in no defined order. Since each number occurs once, the last
    // comparison leaves no two entries equal, so the result does not depend on the map.
    std::sort(standings.begin(), standings.end(), [](const Totals& a, const Totals& b) {
        if (a.titles != b.titles) return a.titles > b.titles;
        if (a.roundsWon != b.roundsWon) return a.roundsWon > b.roundsWon;
        if (a.matches != b.matches) return a.matches > b.matches;
        return a.qq < b.qq;
    });
    return standings;
}

// Compares each standing with its neighbour only, so the input must be sorted as `leaderboard`
// does it. If the second and third tie, the ranks are 1, 2, 2, 4: a tie copies the rank before it,
// and the next one takes its position again.
std::vector<int> ranks(const std::vector<Totals>& standings) {
    std::vector<int> result(standings.size());
    for (std::size_t i = 0; i < standings.size(); ++i) {
        const bool tied = i > 0 && standings[i].titles == standings[i - 1].titles &&
                          standings[i].roundsWon == standings[i - 1].roundsWon &&
                          standings[i].matches == standings[i - 1].matches;
        result[i] = tied ? result[i - 1] : static_cast<int>(i) + 1;
    }
    return result;
}

Text unreadMatchesText(const Club& club) {
    Text text;
    for (const ClubMatch& match : club.matches) {
        if (match.state == ClubMatch::State::Read) continue;
        if (!text.empty()) text += "、"_gbk;
        // `Read` was skipped above, so whatever is not `NoFile` here is `Unreadable`. The English
        // `problem` is not part of this text.
        text += match.name + (match.state == ClubMatch::State::NoFile ? "（文件缺失）"_gbk : "（无法读取）"_gbk);
    }
    return text;
}

namespace {

// Gives an empty text when all matches were read, so both reports can append it without a test.
Text unreadLine(const Club& club) {
    const Text unread = unreadMatchesText(club);
    return unread.empty() ? Text() : "未计入的比赛："_gbk + unread + "\r\n"_gbk;
}

Text totalsText(const Totals& totals) {
    return "参赛 "_gbk + decimalText(totals.matches) + " 场，胜 "_gbk + decimalText(totals.roundsWon) +
           " 轮，冠军 "_gbk + decimalText(totals.titles) + " 次"_gbk;
}

}  // namespace

Text historyText(const History& history, const Club& club) {
    Text text = "选手历史："_gbk + decimalText(history.totals.qq) + "\r\n"_gbk;
    for (const HistoryEntry& entry : history.entries) {
        text += entry.match + "："_gbk;
        Text won;
        for (std::size_t r = 0; r < kRounds; ++r) {
            if (!entry.player.rounds[r]) continue;
            if (!won.empty()) won += "、"_gbk;
            won += roundName(static_cast<int>(r) + 1);
        }
        // `won` is empty exactly when no round was won, so the same text serves as the list and as
        // the test for it.
        text += won.empty() ? "未胜"_gbk : "胜"_gbk + won;
        if (entry.title) text += "，冠军"_gbk;
        if (!entry.player.remark.empty()) text += "（"_gbk + entry.player.remark + "）"_gbk;
        text += "\r\n"_gbk;
    }
    text += "合计："_gbk + totalsText(history.totals) + "\r\n"_gbk;
    return text + unreadLine(club);
}

Text leaderboardText(const std::vector<Totals>& standings, const Club& club, std::size_t top) {
    std::size_t read = 0;
    for (const ClubMatch& match : club.matches) read += match.state == ClubMatch::State::Read ? 1 : 0;
    Text text = "排行榜（"_gbk + number(read) + " 场比赛，"_gbk + number(standings.size()) + " 名选手）：\r\n"_gbk;
    // Ranks are worked out over all standings before the list is cut, and the heading also counts
    // all players, so `top` changes only how many lines are shown.
    const std::vector<int> rank = ranks(standings);
    const std::size_t shown = top == 0 ? standings.size() : std::min(top, standings.size());
    for (std::size_t i = 0; i < shown; ++i) {
        text += "第"_gbk + decimalText(rank[i]) + "名："_gbk + decimalText(standings[i].qq) + "，"_gbk +
                totalsText(standings[i]) + "\r\n"_gbk;
    }
    return text + unreadLine(club);
}

}  // namespace tv::rounds
