// tallvane-match mark, draw, progress, history and leaderboard. Reading goes through
// the files' whole-file locks, marking through the record store and its record locks,
// so every command is safe beside a running copy of the program.
#include "app/round_commands.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>

#include "app/match_tool.h"
#include "app/program.h"
#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "register/player_table.h"
#include "rounds/club.h"
#include "rounds/draw.h"
#include "rounds/marks.h"
#include "safety/backups.h"
#include "store/record_store.h"
#include "store/table.h"
#include "transfer/match_check.h"

namespace tv::app {

// The seven spaces line these up under the "usage: " line that runRoundCommand prints before them.
const char* const kRoundCommandsUsage =
    "       tallvane-match [--dir DIR] mark NAME ROUND [FILE] [--dry-run]\n"
    "       tallvane-match [--dir DIR] draw NAME ROUND [--seed N] [--size 3|4] [--mark-byes]\n"
    "       tallvane-match [--dir DIR] progress NAME\n"
    "       tallvane-match [--dir DIR] history QQ\n"
    "       tallvane-match [--dir DIR] leaderboard [--top N] [--format text|csv|json]\n";

const char* const kRoundCommandsNotes =
    "mark reads FILE, or standard input without it, and marks every QQ number in it (a\n"
    "run of 5 to 10 digits) as a winner of ROUND (1 to 5). draw seats the players of ROUND\n"
    "at tables of 3 (or 4) from the draw number N (else a new one) and prints the text\n"
    "for the chat; --mark-byes marks those with a bye as winners of the round.\n";

namespace {

// Bad usage. runRoundCommand catches it, prints the usage after the message and returns
// kMatchToolUsage, whereas a ToolFailure prints its message alone.
struct Failure {
    std::string message;
};

// The defaults also stand for "not given": the check at the end of parse compares size, top and
// format with these same values, so a default changed here must be changed there too.
struct Options {
    std::string directory;
    std::string command;
    std::vector<std::string> operands;
    bool dryRun = false;
    bool markByes = false;
    // Optional because 0 is a valid draw number and cannot stand for "none given".
    std::optional<std::uint32_t> seed;
    int size = rounds::kTableOfThree;
    // 0 means the whole table; parse refuses a 0 from the user, so the two cannot be confused.
    std::size_t top = 0;
    std::string format = "text";
};

// A name added here also needs an operand count in parse and a branch in runRoundCommand, whose
// last return runs leaderboard for whatever is left.
const std::vector<std::string>& commands() {
    static const std::vector<std::string> names = {"mark", "draw", "progress", "history", "leaderboard"};
    return names;
}

// Accepts the text only when from_chars uses all of it: "12x" stops before the end, " 12" and
// "+12" do not start as a number, and a value too large for Number sets the error. Each gives
// nullopt, as does empty text.
template <typename Number>
std::optional<Number> numberOf(const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

// Nullopt when the command is none of the round commands; throws the usage problem.
// The command word: the first argument that is no option or option value.
std::string commandOf(const std::vector<std::string>& args) {
    // Must name every option for which parse takes the next argument as its value. In "--dir mark
    // draw Cup 1" the word "mark" is skipped as the folder and "draw" is found; without the entry
    // the folder would be taken for the command.
    static const std::vector<std::string> withValue = {"--dir", "--seed", "--size", "--top", "--format"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::find(withValue.begin(), withValue.end(), args[i]) != withValue.end()) {
            ++i;
        } else if (!args[i].starts_with("--") || args[i].size() == 2) {
            return args[i];
        }
    }
    // The empty string is in no command list, so parse answers nullopt for arguments without a
    // command word.
    return {};
}

// The command is looked for before any option is judged, so arguments meant for another command
// give nullopt here and not a complaint about options unknown to this parser.
std::optional<Options> parse(const std::vector<std::string>& args, const std::string& defaultDirectory) {
    if (const std::string c = commandOf(args); std::find(commands().begin(), commands().end(), c) == commands().end()) {
        return std::nullopt;
    }
    Options o;
    o.directory = defaultDirectory;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Reads "--name=value" or "--name value". The second form moves the loop's own index past
        // the value, which is why `i` is captured by reference. Nullopt means that `arg` is some
        // other option, and the chain below goes on to the next name.
        const auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (arg.starts_with(name + "=")) return arg.substr(name.size() + 1);
            if (arg != name) return std::nullopt;
            if (i + 1 >= args.size()) throw Failure{name + " needs a value"};
            return args[++i];
        };
        if (auto dir = value("--dir")) {
            if (dir->empty()) throw Failure{"--dir needs a folder"};
            o.directory = *dir;
        } else if (auto seed = value("--seed")) {
            // The 32-bit type sets the range: 4294967295 is taken, 4294967296 overflows and is
            // refused.
            o.seed = numberOf<std::uint32_t>(*seed);
            if (!o.seed) throw Failure{"--seed is a number of 0 to 4294967295"};
        } else if (auto size = value("--size")) {
            if (*size != "3" && *size != "4") throw Failure{"--size is 3 or 4"};
            o.size = *size == "3" ? rounds::kTableOfThree : rounds::kTableOfFour;
        } else if (auto top = value("--top")) {
            const auto n = numberOf<std::size_t>(*top);
            if (!n || *n == 0) throw Failure{"--top is a number above 0"};
            o.top = *n;
        } else if (auto format = value("--format")) {
            if (*format != "text" && *format != "csv" && *format != "json") {
                throw Failure{"--format is text, csv or json"};
            }
            o.format = *format;
        } else if (arg == "--dry-run") {
            o.dryRun = true;
        } else if (arg == "--mark-byes") {
            o.markByes = true;
        } else if (arg.starts_with("--") && arg.size() > 2) {
            // Held until the loop ends, so a bad value further along the line is reported before
            // an unknown option.
            rest.push_back(arg);  // another command's option, or an unknown one
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.operands.push_back(arg);
        }
    }
    if (!rest.empty()) throw Failure{"unknown option " + rest.front()};
    const std::string& c = o.command;
    const std::size_t n = o.operands.size();
    // The commands index `operands` without checking its size, so these counts are what keeps
    // operands[0] and operands[1] in range. Only mark may have a third, its input file.
    if ((c == "mark" && (n < 2 || n > 3)) || (c == "draw" && n != 2) ||
        ((c == "progress" || c == "history") && n != 1) || (c == "leaderboard" && n != 0)) {
        throw Failure{"wrong number of arguments for " + c};
    }
    const bool drawOptions = o.seed || o.size != rounds::kTableOfThree || o.markByes;
    if ((o.dryRun && c != "mark") || (drawOptions && c != "draw") ||
        ((o.top != 0 || o.format != "text") && c != "leaderboard")) {
        throw Failure{"an option that " + c + " does not take"};
    }
    return o;
}

// The tool's own failures, as against bad usage.
struct ToolFailure {
    std::string message;
};

// From a u8string the path is read as UTF-8 on every system; from a plain std::string Windows
// would read it in the ANSI code page.
std::filesystem::path nativePath(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

// Strict on purpose: a lossy conversion could turn the argument into the name of a different
// match.
Text gbkArgument(const std::string& utf8, const char* what) {
    std::optional<Text> text = gbkFromUtf8(utf8);
    if (!text) throw ToolFailure{std::string(what) + " \"" + utf8 + "\" holds a character that has no GBK form"};
    return *text;
}

// Throws Failure, not ToolFailure, so a bad round such as "0" or "2nd" shows the usage. The
// message spells out the limit and must follow kRounds if that changes.
int roundArgument(const std::string& text) {
    const auto round = numberOf<int>(text);
    if (!round || *round < 1 || *round > rounds::kRounds) throw Failure{"ROUND is 1 to 5"};
    return *round;
}

// The native path of a match the catalogue lists; throws when it lists none of that
// name, or the name cannot name a file.
std::string listedMatchPath(const std::string& directory, const Text& name) {
    std::string why;
    const std::optional<std::vector<Text>> names = rounds::catalogueNames(store::realFileSystem(), directory, &why);
    if (!names) throw ToolFailure{why};
    const std::string shown = utf8FromGbkLossy(name);
    // The catalogue decides, not the folder: a match file that lies there without being listed is
    // refused. The names are compared as Text, and `shown` serves the messages only.
    if (std::find(names->begin(), names->end(), name) == names->end()) {
        throw ToolFailure{"no match named \"" + shown + "\" in " + directory};
    }
    const std::optional<std::string> path = folder::matchFilePath(directory, name);
    if (!path || !folder::isMatchFileName(name))
        throw ToolFailure{"the match name \"" + shown + "\" cannot name a file"};
    // Being listed does not mean there is a file, so this is tested apart and told apart from an
    // unknown name.
    if (!store::realFileSystem().exists(*path)) throw ToolFailure{"the match \"" + shown + "\" has no file yet"};
    return *path;
}

// The players of a match, read whole under the file's lock.
std::vector<transfer::Player> readMatch(const std::string& path) {
    // Three failures get their own messages: a lock held by another copy, a file that cannot be
    // read, and bytes that are not a match's players.
    const transfer::FileRead read = transfer::readLocked(store::realFileSystem(), path);
    if (read.busy) throw ToolFailure{path + " is locked by another running copy of Tallvane"};
    if (!read.bytes) throw ToolFailure{path + " cannot be read: " + read.error};
    std::string why;
    std::optional<std::vector<transfer::Player>> players = rounds::playersOfImage(*read.bytes, &why);
    if (!players) throw ToolFailure{path + ": " + why};
    return *players;
}

// Opens the match in `store` as its current database, for writing marks, and reads it.
rounds::MatchTable openForMarks(store::RecordStore& store, const std::string& path) {
    (void)readMatch(path);  // a file that is no match file is refused before the store opens it
    store::Result<store::Table> opened = store.openTable(path, Text(), store::Table::kUserBusyWait);
    if (!opened) {
        if (opened.status().busy()) throw ToolFailure{path + " is locked by another running copy of Tallvane"};
        throw ToolFailure{path + " cannot be opened: " + store.lastFailure()};
    }
    // Must come before readMatchTable, which is handed only the store and reads whichever database
    // is current there.
    opened->makeCurrent();
    std::optional<rounds::MatchTable> table = rounds::readMatchTable(store);
    if (!table) throw ToolFailure{"the match file cannot be read: " + store.lastFailure()};
    return std::move(*table);
}

std::string qqList(const std::vector<rounds::MarkCandidate>& candidates) {
    std::string text;
    for (const rounds::MarkCandidate& c : candidates) {
        text += (text.empty() ? "" : ", ") + std::to_string(c.qq) + " (line " + std::to_string(c.line) + ")";
    }
    return text;
}

// Writes the planned marks, after the match's backup of the day; prints what was
// written and what another copy changed.
int writePlanned(store::RecordStore& store, const std::string& directory, const Text& name, const std::string& path,
                 const std::vector<rounds::MarkCandidate>& marks, int round, std::ostream& out) {
    // With nothing to mark no backup is made. Otherwise it has to succeed first: the throw leaves
    // before writeMarks, so no mark is written without the day's backup.
    if (!marks.empty()) {
        safety::BackupFolder backups(directory);
        if (!safety::backUpBeforeFirstChange(store::realFileSystem(), backups, utf8FromGbkLossy(name), path,
                                             safety::localToday())) {
            throw ToolFailure{"the backup of the day cannot be written into " + backups.path() +
                              "; nothing was marked"};
        }
    }
    const rounds::MarkResult result = rounds::writeMarks(store, marks, round, true);
    // Counts and skipped players are printed before a failure is thrown, so the user learns what
    // was written even when the run stops part way, say after 3 of 10 marks.
    out << "marked " << result.changes.size() << " as winners of round " << round << '\n';
    for (const rounds::MarkCandidate& c : result.notWritten) {
        out << "not marked " << c.qq << ": another copy changed the player meanwhile\n";
    }
    if (result.failed) {
        throw ToolFailure{"stopped after " + std::to_string(result.changes.size()) + " of " +
                          std::to_string(marks.size()) + " marks: " +
                          (result.busy ? std::string("the match file is locked by another running copy of Tallvane")
                                       : result.failure)};
    }
    // A player changed by another copy is no error, but the status still tells a calling script
    // that not every planned mark was made.
    return result.notWritten.empty() ? kMatchToolOk : kMatchToolFindings;
}

std::string readInput(const Options& o, std::istream& in) {
    std::string input;
    if (o.operands.size() == 3) {
        // Opened as binary so that inputAsUtf8 gets the bytes unchanged, without the line-end
        // translation of text mode on Windows.
        std::ifstream file(nativePath(o.operands[2]), std::ios::binary);
        if (!file) throw ToolFailure{"cannot read " + o.operands[2]};
        input.assign(std::istreambuf_iterator<char>(file), {});
    } else {
        input.assign(std::istreambuf_iterator<char>(in), {});
    }
    return transfer::inputAsUtf8(std::move(input));
}

int markCommand(const Options& o, std::istream& in, std::ostream& out) {
    const Text name = gbkArgument(o.operands[0], "the match name");
    const int round = roundArgument(o.operands[1]);
    // The input is read to its end before the match is opened, so a slow pipe or someone typing
    // does not keep the store's table open meanwhile.
    const std::string input = readInput(o, in);
    const std::string path = listedMatchPath(o.directory, name);
    store::RecordStore store;
    const rounds::MatchTable table = openForMarks(store, path);
    // The plan is made from the table just read through this same store, and nothing is written
    // yet; the groups below only report it.
    const rounds::MarkPlan plan = rounds::planMarks(rounds::scanQqNumbers(input), table.players, table.ids, round);
    const auto group = [&](const char* what, const std::vector<rounds::MarkCandidate>& c) {
        out << what << " (" << c.size() << ')' << (c.empty() ? "" : ": " + qqList(c)) << '\n';
    };
    group(o.dryRun ? "would mark" : "to mark", plan.toMark);
    group("already marked", plan.alreadyMarked);
    group("not in the match", plan.notInMatch);
    // The temporary string behind c_str() lives until the whole call ends, so the pointer is good
    // inside `group`. For round 3 the heading ends in "did not win round 2".
    group(round == 1 ? "not eligible" : ("not eligible, did not win round " + std::to_string(round - 1)).c_str(),
          plan.notEligible);
    if (plan.repeated > 0) out << "named again: " << plan.repeated << '\n';
    // Leaves before writePlanned, so a dry run makes no backup and no mark, yet has met the same
    // failures in finding and opening the match.
    if (o.dryRun) {
        out << "dry run: nothing written\n";
        return kMatchToolOk;
    }
    return writePlanned(store, o.directory, name, path, plan.toMark, round, out);
}

int drawCommand(const Options& o, std::ostream& out) {
    const Text name = gbkArgument(o.operands[0], "the match name");
    const int round = roundArgument(o.operands[1]);
    const std::string path = listedMatchPath(o.directory, name);
    // Tests whether a seed was given, not its value, so "--seed 0" draws with number 0.
    const std::uint32_t number = o.seed ? *o.seed : rounds::pickDrawNumber();
    std::vector<rounds::Seat> seats = rounds::roundPlayers(readMatch(path), round);
    // As the program's draw command: a round nobody plays has no draw.
    if (seats.empty()) throw ToolFailure{"round " + std::to_string(round) + " has no players to seat"};
    const rounds::Draw draw = rounds::drawTables(std::move(seats), round, number, o.size);
    // Printed before any marking, so the draw is not lost if marking the byes fails afterwards.
    out << utf8FromGbkLossy(rounds::drawText(draw));
    if (!o.markByes || draw.byes.empty()) return kMatchToolOk;
    store::RecordStore store;
    // Reads the match afresh instead of using the players drawn from: the file may have changed
    // since, and planMarks has to judge the byes against what is stored now.
    const rounds::MatchTable table = openForMarks(store, path);
    std::vector<rounds::FoundQq> byes;
    for (const rounds::Seat& seat : draw.byes) byes.push_back({seat.qq, 0});
    return writePlanned(store, o.directory, name, path, rounds::planMarks(byes, table.players, table.ids, round).toMark,
                        round, out);
}

rounds::Club readClub(const Options& o, std::ostream& err) {
    std::string why;
    std::optional<rounds::Club> club = rounds::readClub(store::realFileSystem(), o.directory, &why);
    if (!club) throw ToolFailure{why};
    // An unreadable match does not stop the command. It is named on `err`, which keeps CSV and
    // JSON on `out` free of messages, and allRead later turns it into the exit status.
    for (const rounds::ClubMatch& match : club->matches) {
        if (match.state == rounds::ClubMatch::State::Unreadable) {
            err << "tallvane-match: the match \"" << utf8FromGbkLossy(match.name) << "\" is left out: " << match.problem
                << '\n';
        }
    }
    return *club;
}

// True for a club without matches, so an empty catalogue counts as success.
bool allRead(const rounds::Club& club) {
    return std::none_of(club.matches.begin(), club.matches.end(),
                        [](const rounds::ClubMatch& m) { return m.state == rounds::ClubMatch::State::Unreadable; });
}

int historyCommand(const Options& o, std::ostream& out, std::ostream& err) {
    // The unsigned type refuses a minus sign and anything above 4294967295, but 0 parses and has
    // to be refused separately.
    const auto qq = numberOf<std::uint32_t>(o.operands[0]);
    if (!qq || *qq == 0) throw Failure{"QQ is a number of 1 to 4294967295"};
    const rounds::Club club = readClub(o, err);
    out << utf8FromGbkLossy(rounds::historyText(rounds::playerHistory(club, *qq), club));
    return allRead(club) ? kMatchToolOk : kMatchToolFindings;
}

int leaderboardCommand(const Options& o, std::ostream& out, std::ostream& err) {
    const rounds::Club club = readClub(o, err);
    std::vector<rounds::Totals> table = rounds::leaderboard(club);
    // rank[i] belongs to table[i], so the table must not be sorted or cut after this line.
    const std::vector<int> rank = rounds::ranks(table);
    // Serves the CSV and JSON forms, while leaderboardText gets `top` itself. The smaller value
    // keeps the loops inside the table: --top 50 with 12 players shows 12.
    const std::size_t shown = o.top == 0 ? table.size() : std::min(o.top, table.size());
    if (o.format == "text") {
        out << utf8FromGbkLossy(rounds::leaderboardText(table, club, o.top));
    } else if (o.format == "csv") {
        // The byte order mark lets spreadsheet programs recognise the UTF-8 headings.
        out << "\xEF\xBB\xBF"
            << "名次,QQ号码,参赛,胜轮,冠军\r\n";
        for (std::size_t i = 0; i < shown; ++i) {
            const rounds::Totals& t = table[i];
            out << rank[i] << ',' << t.qq << ',' << t.matches << ',' << t.roundsWon << ',' << t.titles << "\r\n";
        }
    } else {
        // Made an array at once, because a default json value is null and a table without players
        // would print "null" instead of "[]".
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t i = 0; i < shown; ++i) {
            const rounds::Totals& t = table[i];
            rows.push_back({{"rank", rank[i]},
                            {"qq", t.qq},
                            {"matches", t.matches},
                            {"roundsWon", t.roundsWon},
                            {"titles", t.titles}});
        }
        out << rows.dump() << '\n';
    }
    return allRead(club) ? kMatchToolOk : kMatchToolFindings;
}

}  // namespace

// Nullopt means the arguments hold none of these commands and nothing was printed, so the caller
// may try others. Failure and ToolFailure end here as an exit status; other exceptions pass
// through.
std::optional<int> runRoundCommand(const std::vector<std::string>& args, const std::string& defaultDirectory,
                                   std::istream& in, std::ostream& out, std::ostream& err) {
    std::optional<Options> options;
    try {
        options = parse(args, defaultDirectory);
        if (!options) return std::nullopt;
        // Made absolute first, so the folder test, the messages and the paths built later all use
        // one full form.
        options->directory = normaliseDirectory(options->directory);
        std::error_code error;
        // The error_code overload does not throw, so a folder that cannot be examined is reported
        // as "no folder" too.
        if (!std::filesystem::is_directory(nativePath(options->directory), error)) {
            throw ToolFailure{"no folder " + options->directory};
        }
        const std::string& c = options->command;
        if (c == "mark") return markCommand(*options, in, out);
        if (c == "draw") return drawCommand(*options, out);
        if (c == "progress") {
            const Text name = gbkArgument(options->operands[0], "the match name");
            const rounds::Progress progress = rounds::progressOf(readMatch(listedMatchPath(options->directory, name)));
            out << utf8FromGbkLossy(rounds::progressText(name, progress));
            return kMatchToolOk;
        }
        if (c == "history") return historyCommand(*options, out, err);
        return leaderboardCommand(*options, out, err);
    } catch (const Failure& usage) {
        err << "tallvane-match: " << usage.message << "\nusage: tallvane-match [--dir DIR] COMMAND ...\n"
            << kRoundCommandsUsage;
        return kMatchToolUsage;
    } catch (const ToolFailure& failure) {
        // Pushes out what was already printed, so on a shared terminal the message comes after the
        // lines it refers to.
        out.flush();
        err << "tallvane-match: " << failure.message << '\n';
        return kMatchToolFindings;
    }
}

}  // namespace tv::app
