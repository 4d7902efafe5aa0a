// tallvane-match: lists a folder's matches, exports and imports players, checks the
// files. It works through the record store and its locks, so it is safe beside a
// running copy of the program.
#include "app/match_tool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "app/program.h"
#include "app/round_commands.h"
#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "match_moves_tool.h"
#include "register/player_table.h"
#include "rounds/club.h"
#include "safety/backups.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "store/table.h"
#include "store/templates.h"
#include "transfer/import_plan.h"
#include "transfer/match_check.h"
#include "transfer/player_export.h"

namespace tv::app {

namespace {

using transfer::FileKind;

// Runs one call of the command line. runMatchTool offers the arguments to the round commands
// first; if they decline, parseOptions turns them into Options and runCommand picks the function
// for the command. Those functions reach the catalogue and the match files through a Folder, whose
// methods throw Failure when something is wrong. A Failure travels up to runMatchTool, which
// flushes the results on `out` before it writes the message to `err`; only listMatches catches one
// earlier, to go on with the next match.
constexpr const char* kUsageLines =
    "usage: tallvane-match [--dir DIR] list\n"
    "       tallvane-match [--dir DIR] export NAME [--format csv|json]\n"
    "       tallvane-match [--dir DIR] import NAME [FILE] [--dry-run] [--lost]\n"
    "       tallvane-match [--dir DIR] check [--repair] [NAME...]\n"
    "       tallvane-match [--dir DIR] backups NAME\n"
    "       tallvane-match [--dir DIR] restore NAME DATE\n"
    "       tallvane-match [--dir DIR] rename NAME NEWNAME\n"
    "       tallvane-match [--dir DIR] remove NAME\n";
// Apart from the usage lines because the round commands' own usage is printed between the two.
constexpr const char* kUsageNotes =
    "DIR is the program folder (default: the folder of this program). import reads FILE,\n"
    "or standard input without it, in UTF-8 or GBK: the CSV that export writes, or one\n"
    "player a line (a QQ number, then optionally a tab, comma or space and a remark),\n"
    "whose round 1 mark is won unless --lost is given. A change to a match is preceded\n"
    "by its backup of the day (DIR/backups/NAME.DATE.edb); restore puts one back, DATE as\n"
    "backups lists it. --today YYYY-MM-DD takes that day for today.\n";

// The arguments after parsing. The initial values stand for options that were not given, and
// parseOptions compares against them to find options the command does not take.
struct Options {
    std::string directory;
    std::string command;
    std::vector<std::string> operands;
    std::string format = "csv";
    bool dryRun = false;
    bool lost = false;
    bool repair = false;
    // Empty means the computer's local day, which runCommand then supplies.
    std::optional<safety::Date> today;
};

// A UTF-8 path as std::filesystem and the streams take it on every system.
std::filesystem::path nativePath(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

// A failure that ends the command with a message on standard error.
struct Failure {
    std::string message;
    // No throw in this code sets another value, so a Failure ends the tool with the findings
    // status, while a wrong command line gets the usage status without being thrown.
    int status = kMatchToolFindings;
};

// Options may stand before or after the command: the first argument that is not an option is the
// command, later ones are its operands, and a repeated option keeps its last value. On an error
// `problem` is set and nothing is returned; in those returns the comma operator does the
// assignment first and then yields the nullopt.
std::optional<Options> parseOptions(const std::vector<std::string>& args, const std::string& defaultDirectory,
                                    std::string& problem) {
    Options options;
    options.directory = defaultDirectory;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes both spellings, "--dir=D" and "--dir D". `i` is captured by reference so that the
        // second form also consumes the next argument: for "--dir D list", i goes from 0 to 1 here
        // and the loop goes on with "list" at 2. The next argument is taken even if it begins with
        // dashes.
        const auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (arg.starts_with(name + "=")) return arg.substr(name.size() + 1);
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == "--dir" || arg.starts_with("--dir=")) {
            auto dir = value("--dir");
            // "--dir=" gives an empty value and is refused like a missing one.
            if (!dir || dir->empty()) return problem = "--dir needs a folder", std::nullopt;
            options.directory = *dir;
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            auto format = value("--format");
            if (!format || (*format != "csv" && *format != "json")) {
                return problem = "--format is csv or json", std::nullopt;
            }
            options.format = *format;
        } else if (arg == "--today" || arg.starts_with("--today=")) {
            auto day = value("--today");
            // A missing value and an unparsable one both leave `today` empty, so the one test
            // below covers the two.
            options.today = day ? safety::parseDate(*day) : std::nullopt;
            if (!options.today) return problem = "--today needs a date YYYY-MM-DD", std::nullopt;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--lost") {
            options.lost = true;
        } else if (arg == "--repair") {
            options.repair = true;
        } else if (arg.starts_with("--") && arg.size() > 2) {
            // A lone "--" is not caught here, nor is anything with a single dash; they count as
            // the command or as operands.
            return problem = "unknown option " + arg, std::nullopt;
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.operands.push_back(arg);
        }
    }
    // The combinations are judged only after the loop, since an option may come before the command
    // it belongs to.
    const std::string& c = options.command;
    const std::size_t n = options.operands.size();
    if (c.empty()) return problem = "no command", std::nullopt;
    if (c != "list" && c != "export" && c != "import" && c != "check" && !isMoveCommand(c)) {
        return problem = "unknown command " + c, std::nullopt;
    }
    // The move commands have their own operand table, so the test below deals with the other four;
    // check takes any number of names and therefore does not appear in it.
    if (isMoveCommand(c) && !moveOperandsFit(c, n)) return problem = "wrong number of arguments for " + c, std::nullopt;
    if ((c == "list" && n != 0) || (c == "export" && n != 1) || (c == "import" && (n < 1 || n > 2))) {
        return problem = "wrong number of arguments for " + c, std::nullopt;
    }
    // Only a difference from the default is noticed: "list --format csv" passes, "list --format
    // json" is refused.
    const bool formatUsed = options.format != "csv";
    if ((formatUsed && c != "export") || ((options.dryRun || options.lost) && c != "import") ||
        (options.repair && c != "check")) {
        return problem = "an option that " + c + " does not take", std::nullopt;
    }
    return options;
}

// Match names are compared and looked up in GBK, so a name from the command line passes through
// here before it reaches the Folder. The message quotes it as it was typed.
Text gbkArgument(const std::string& utf8, const char* what) {
    std::optional<Text> text = gbkFromUtf8(utf8);
    if (!text) throw Failure{std::string(what) + " \"" + utf8 + "\" holds a character that has no GBK form"};
    return *text;
}

// A folder, its store and its catalogue.
class Folder {
public:
    Folder(std::string directory, store::FileSystem& fileSystem)
        : directory_(std::move(directory)), store_(fileSystem) {
        std::error_code error;
        // With the error code argument the test does not throw for a path that cannot be looked
        // at; it gives false, and the user gets the same plain message as for a missing folder.
        if (!std::filesystem::is_directory(nativePath(directory_), error)) throw Failure{"no folder " + directory_};
    }

    [[nodiscard]] const std::string& directory() const { return directory_; }
    // The seam every file call of the folder goes through.
    [[nodiscard]] store::FileSystem& fileSystem() { return store_.fileSystem(); }

    // The catalogue's match names in record order.
    std::vector<Text> matchNames() {
        const std::string path = folder::cataloguePath(directory_);
        // Looked for before opening, so that a folder without a catalogue is told as such and not
        // as a file that failed to open.
        if (!store_.fileSystem().exists(path)) {
            throw Failure{directory_ + " holds no catalogue (" + std::string(folder::kCatalogueFileName) + ")"};
        }
        store::Table catalogue = open(path, FileKind::Catalogue);
        store::Result<std::vector<Text>> names = folder::readCatalogueNames(catalogue);
        if (!names) throw Failure{"the catalogue cannot be read: " + failureText(names.status(), catalogue)};
        return std::move(*names);
    }

    // The table of the match of that name; creates its file from the template when the
    // catalogue lists it but it has none yet (as the program does when the match is
    // opened), unless `create` is false: then none, nothing opened.
    std::optional<store::Table> openMatch(const Text& name, bool create) {
        // The catalogue decides what is a match: a file in the folder that it does not list is not
        // opened. It is read anew on each call, so a loop over openMatch sees changes made
        // meanwhile.
        const std::vector<Text> names = matchNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            throw Failure{"no match named \"" + utf8FromGbkLossy(name) + "\" in " + directory_};
        }
        const std::optional<std::string> path = folder::matchFilePath(directory_, name);
        // A name can be in the catalogue and still be unfit for a file name, so this is tested
        // before the path is used to look for a file or create one.
        if (!path || !folder::isMatchFileName(name)) {
            throw Failure{"the match name \"" + utf8FromGbkLossy(name) + "\" cannot name a file"};
        }
        if (!store_.fileSystem().exists(*path)) {
            // An empty result has this one meaning, a listed match without a file. Callers that
            // pass `create` as true get a table or a Failure.
            if (!create) return std::nullopt;
            const store::IoStatus created =
                folder::createFromTemplate(store_.fileSystem(), *path, store::matchTemplate());
            // Another program may have made it since it was looked for: it is used as it is.
            if (!created && created.error() != EEXIST) throw Failure{"cannot create " + *path};
        }
        return open(*path, FileKind::Match);
    }

    // The status as told on standard error, with the store's reason where it has one.
    static std::string failureText(const store::Status& status, const store::Table& table) {
        // Busy is tested first, so that a lock is told in the same words whatever text the table
        // holds; after that the table's own reason is preferred to the general text of the status.
        if (status.busy()) return "locked by another running copy of Tallvane";
        return table.lastFailure().empty() ? store::statusText(status) : table.lastFailure();
    }

private:
    // Opens the file once (it stays open, as in the program) under an alias of its own;
    // its table waits for a lock another copy holds as the program's user actions do.
    store::Table open(const std::string& path, FileKind kind) {
        // The bytes are read and their kind is checked before the store opens the file, because
        // opening can alter it: checkMatches relies on just that to mend a wrong count or length.
        // A file of another kind is thus refused unchanged.
        const transfer::FileRead read = transfer::readLocked(store_.fileSystem(), path);
        if (read.busy) throw Failure{path + " is locked by another running copy of Tallvane"};
        if (!read.bytes) throw Failure{path + " cannot be read: " + read.error};
        if (auto why = transfer::kindProblem(*read.bytes, kind)) throw Failure{path + ": " + *why};
        // The counter gives each opening a new alias. In a listing the catalogue takes number 0,
        // then openMatch takes 1 for reading the catalogue again and 2 for the first match file.
        const Text alias = "文件"_gbk + decimalText(opened_++);
        store::Result<store::Table> table = store_.openTable(path, alias, store::Table::kUserBusyWait);
        if (table) return *table;
        // The lock can also be met here, after the read above succeeded, if another copy takes it
        // in between.
        if (table.status().busy()) throw Failure{path + " is locked by another running copy of Tallvane"};
        throw Failure{path + " cannot be opened: " + store_.lastFailure()};
    }

    std::string directory_;
    store::RecordStore store_;
    std::int64_t opened_ = 0;  // for the aliases
};

std::vector<reg::Player> readOpenMatch(store::Table& table) {
    store::Result<std::vector<reg::Player>> players = reg::readPlayers(table);
    if (!players) throw Failure{"the match file cannot be read: " + Folder::failureText(players.status(), table)};
    return std::move(*players);
}

// A match that fails does not stop the listing: its message completes the line begun with its
// name, and the status becomes findings. A catalogue that cannot be read at the start is outside
// the try and ends the command.
int listMatches(Folder& folder, std::ostream& out) {
    int status = kMatchToolOk;
    for (const Text& name : folder.matchNames()) {
        out << utf8FromGbkLossy(name) << ": ";
        try {
            // A match the catalogue lists before its first opening has no file, and no players.
            std::optional<store::Table> table = folder.openMatch(name, false);
            const std::vector<reg::Player> players = table ? readOpenMatch(*table) : std::vector<reg::Player>();
            const rounds::Progress progress = rounds::progressOf(players);
            out << players.size() << " players, winners of rounds 1 to 5:";
            for (const std::size_t n : progress.winners) out << ' ' << n;
            out << ", still in: " << progress.stillIn.size();
            out << '\n';
        } catch (const Failure& failure) {
            out << failure.message << '\n';
            status = kMatchToolFindings;
        }
    }
    return status;
}

int exportMatch(Folder& folder, const Options& options, std::ostream& out) {
    const Text name = gbkArgument(options.operands[0], "the match name");
    // A listed match without its file yet has no players.
    std::optional<store::Table> table = folder.openMatch(name, false);
    const std::vector<reg::Player> players = table ? readOpenMatch(*table) : std::vector<reg::Player>();
    // The players are read in full before anything is written, so a match that cannot be read
    // leaves the output empty. parseOptions lets only json and csv through, hence the single test.
    out << (options.format == "json" ? transfer::jsonText(players) : transfer::csvFile(players));
    return kMatchToolOk;
}

// All of `in`; a read that fails (a directory, an I/O error) is told as a failure
// that names `what`, never an end of the input.
std::string readAll(std::istream& in, const std::string& what) {
    std::string data;
    std::array<char, 65536> chunk{};
    // Cleared so that a value left by an earlier call is not told as the reason of this read's
    // failure.
    errno = 0;
    // The stream catches what its buffer throws on a failed read and sets badbit.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        // The last chunk is usually short: read then reports failure although gcount is above 0,
        // and its bytes still count. An input of 70000 bytes comes as 65536 and then 4464, after
        // which the stream is no longer good and the loop ends.
        data.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    // Only badbit means a failed read; at a normal end eofbit and failbit are set, and the data is
    // complete.
    if (in.bad()) {
        throw Failure{"cannot read " + what + (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string())};
    }
    return data;
}

// The input is read and the match name converted before the match is opened, so an unreadable
// input or a bad name fails before openMatch can create a file. The lines of the report are
// printed even when the import stops part of the way; the Failure for that is thrown after them.
int importMatch(Folder& folder, const Options& options, const safety::Today& today, std::istream& in,
                std::ostream& out) {
    std::string input;
    if (options.operands.size() == 2) {
        // Binary, so that no newline translation changes the bytes before their encoding is looked
        // at.
        std::ifstream file(nativePath(options.operands[1]), std::ios::binary);
        if (!file) throw Failure{"cannot read " + options.operands[1]};
        input = readAll(file, options.operands[1]);
    } else {
        input = readAll(in, "the standard input");
    }
    input = transfer::inputAsUtf8(std::move(input));
    const Text name = gbkArgument(options.operands[0], "the match name");
    // A dry run writes nothing, not even the new file of a match that has none yet.
    std::optional<store::Table> table = folder.openMatch(name, !options.dryRun);
    const transfer::ParsedInput parsed = transfer::parsePlayers(input, !options.lost);
    transfer::ImportPlan plan;
    reg::Added added;
    // `table` can be empty only in a dry run, since otherwise openMatch creates the file. The plan
    // is then made against no players at all.
    if (options.dryRun || !table) {
        const std::vector<reg::Player> existing = table ? readOpenMatch(*table) : std::vector<reg::Player>();
        plan = transfer::planImport(parsed, reg::qqNumbers(existing));
    } else {
        // Without a single parsed player nothing can be added, so no backup is made; the import
        // below still runs and yields the plan with the refused lines.
        if (!parsed.players.empty()) {
            // The match's backup of the day goes before its first change.
            safety::BackupFolder backups(folder.directory());
            if (!safety::backUpBeforeFirstChange(folder.fileSystem(), backups, options.operands[0],
                                                 *folder::matchFilePath(folder.directory(), name), today())) {
                // Thrown before importPlayers is called: without its backup the match is not
                // changed.
                throw Failure{"the backup of the day cannot be written into " + backups.path() + "; nothing was added"};
            }
        }
        // Planned and added as one step, so that another copy's adds meanwhile are
        // skipped, never stored twice.
        transfer::Imported done = transfer::importPlayers(*table, parsed);
        // A failed status with nothing added and nothing planned means that the import did not get
        // as far as a plan, so there are no lines to report. A failure after some players were
        // planned goes on instead, to list what was stored.
        if (!done.status && done.added.count == 0 && done.plan.toAdd.empty()) {
            throw Failure{done.status.busy()
                              ? std::string("the match file is locked by another running copy of Tallvane")
                              : "the match file cannot be read: " + store::statusText(done.status)};
        }
        plan = std::move(done.plan);
        added = done.added;
        // The status of the whole import replaces that of the adding when it failed, so the
        // message at the end gives the right reason.
        if (!done.status) added.status = done.status;
    }
    const char* verb = options.dryRun ? "would add" : "added";
    // One line per input line, in input order.
    std::vector<std::pair<int, std::string>> lines;
    for (std::size_t i = 0; i < plan.toAdd.size(); ++i) {
        // Players are added in plan order, so the first `count` of them are the stored ones. With
        // 5 planned and 3 added, the lines for the last two are left out and the Failure below
        // says "stopped after 3 of 5 players".
        if (!options.dryRun && static_cast<int>(i) >= added.count) break;
        const transfer::ParsedPlayer& player = plan.toAdd[i];
        lines.emplace_back(player.line, std::string(verb) + ' ' + std::to_string(player.player.qq) +
                                            (player.remarkCut ? " (remark cut to 50 bytes)" : ""));
    }
    for (const transfer::Duplicate& duplicate : plan.duplicates) {
        lines.emplace_back(duplicate.line,
                           "skipped " + std::to_string(duplicate.qq) +
                               (duplicate.inMatch ? ": already in the match" : ": an earlier line has it"));
    }
    for (const transfer::RefusedLine& line : plan.refused) {
        lines.emplace_back(line.line, "refused \"" + line.text + "\": " + transfer::refusalName(line.why));
    }
    // The three groups were collected one after the other; sorting by the input line number merges
    // them, and being stable it keeps the order of entries that share a number.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // What the players of a plain list get; CSV rows bring their own marks.
    if (plan.round1Won && !plan.toAdd.empty()) {
        out << "round 1 of each new player: " << (*plan.round1Won ? "won" : "lost (--lost)") << '\n';
    }
    for (const auto& [line, text] : lines) out << "line " << line << ": " << text << '\n';
    // A dry run counts what was planned, a real one what was stored; after an interrupted import
    // the two differ.
    out << (options.dryRun ? plan.toAdd.size() : static_cast<std::size_t>(added.count)) << ' ' << verb << ", "
        << plan.duplicates.size() << " skipped, " << plan.refused.size() << " refused"
        << (options.dryRun ? " (dry run: nothing written)" : "") << '\n';
    // `table` holds a value here, because the case without one is a dry run.
    if (!options.dryRun && added.count < static_cast<int>(plan.toAdd.size())) {
        throw Failure{"stopped after " + std::to_string(added.count) + " of " + std::to_string(plan.toAdd.size()) +
                      " players: " +
                      (added.status.busy() ? std::string("the match file is locked by another running copy of Tallvane")
                                           : Folder::failureText(added.status, *table))};
    }
    // Skipped duplicates leave the status ok, so importing the same list twice is no error; a
    // refused line makes it findings, though the other players were added.
    return plan.refused.empty() ? kMatchToolOk : kMatchToolFindings;
}

// Findings are gathered first, mended if --repair is given, and printed last. A file that cannot
// be repaired gets a line with the reason and does not keep the others from their turn.
int checkMatches(Folder& folder, const Options& options, std::ostream& out, std::ostream& err) {
    // Stays empty when no names are given, and the catalogue is then not opened here. Given names
    // must all be in it before any file is checked or repaired.
    std::vector<Text> only;
    for (const std::string& name : options.operands) only.push_back(gbkArgument(name, "the match name"));
    if (!only.empty()) {
        const std::vector<Text> names = folder.matchNames();
        for (const Text& name : only) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                throw Failure{"no match named \"" + utf8FromGbkLossy(name) + "\" in " + folder.directory()};
            }
        }
    }
    store::FileSystem& fs = folder.fileSystem();
    std::vector<transfer::Finding> findings = transfer::checkFolder(fs, folder.directory(), only);
    if (options.repair) {
        // The files with something to mend, and what.
        std::map<std::string, std::pair<bool, bool>> toRepair;  // file -> (length, copies)
        for (const transfer::Finding& finding : findings) {
            if (finding.repair == transfer::Finding::Repair::None) continue;
            // The first finding of a file creates its entry with both flags false, and later ones
            // add to it. A file with a wrong length and with copies is thus opened once and gets
            // both repairs.
            auto& [length, copies] = toRepair[finding.file];
            (finding.repair == transfer::Finding::Repair::Length ? length : copies) = true;
        }
        for (const auto& [file, what] : toRepair) {
            const std::string path = folder::pathIn(folder.directory(), file);
            // A store for this file alone, gone at the end of the turn, and separate from the
            // folder's own store.
            store::RecordStore store(fs);
            // Opening mends the count against the length and cuts what lies behind.
            store::Result<store::Table> table = store.openTable(path, Text(), store::Table::kUserBusyWait);
            if (!table) {
                out << file << ": not repaired: "
                    << (table.status().busy() ? "locked by another running copy of Tallvane" : store.lastFailure())
                    << '\n';
                continue;
            }
            // Opening has already done this repair, so there is only the line to print; the copies
            // need a step of their own below.
            if (what.first) out << file << ": repaired: the record count and the length agree\n";
            if (!what.second) continue;
            // Only exact copies go; a record whose id repeats with other contents is the
            // user's to look at.
            const auto repeated = table->findRepeatedRecords();
            // It is all or nothing: with three repeated records of which one differs, none is
            // removed.
            const bool allCopies = repeated && std::all_of(repeated->begin(), repeated->end(),
                                                           [](const store::RepeatedRecord& r) { return r.identical; });
            if (!allCopies) {
                out << file << ": not repaired: records with a repeated id differ\n";
            } else if (const store::Status removed = table->removeRepeatedRecords(); !removed) {
                out << file << ": not repaired: " << Folder::failureText(removed, *table) << '\n';
            } else {
                out << file << ": repaired: removed " << repeated->size() << " copies left by an interrupted purge\n";
            }
        }
        // Checked again after the repairs, so that the lines and the status below describe the
        // files as they are now: if all was mended, nothing is listed and the status is ok.
        if (!toRepair.empty()) findings = transfer::checkFolder(fs, folder.directory(), only);
    }
    for (const transfer::Finding& finding : findings) out << finding.file << ": " << finding.what << '\n';
    for (const transfer::Finding& finding : findings) {
        // A locked file is told twice, among the findings on `out` and as a message on `err`, so
        // it is seen even when the output goes to a file.
        if (finding.busy)
            err << "tallvane-match: " << finding.file << " is locked by another running copy of Tallvane\n";
    }
    return findings.empty() ? kMatchToolOk : kMatchToolFindings;
}

}  // namespace

namespace {

// The Folder is made first for every command, so a missing program folder fails in the same way
// for the move commands, which use only its directory.
int runCommand(const Options& options, store::FileSystem& fileSystem, std::istream& in, std::ostream& out,
               std::ostream& err) {
    Folder folder(normaliseDirectory(options.directory), fileSystem);
    // A function and not a fixed date: without --today the local day is asked for when a command
    // needs it. The option is captured by copy.
    const safety::Today today = [day = options.today] { return day ? *day : safety::localToday(); };
    if (isMoveCommand(options.command)) {
        return runMoveCommand(folder.directory(), options.command, options.operands, today, out, err);
    }
    if (options.command == "list") return listMatches(folder, out);
    if (options.command == "export") return exportMatch(folder, options, out);
    if (options.command == "import") return importMatch(folder, options, today, in, out);
    // parseOptions has refused unknown commands, so what is left is check.
    return checkMatches(folder, options, out, err);
}

}  // namespace

int runMatchTool(const std::vector<std::string>& args, const std::string& defaultDirectory, std::istream& in,
                 std::ostream& out, std::ostream& err) {
    return runMatchTool(args, defaultDirectory, in, out, err, store::realFileSystem());
}

int runMatchTool(const std::vector<std::string>& args, const std::string& defaultDirectory, std::istream& in,
                 std::ostream& out, std::ostream& err, store::FileSystem& fileSystem) {
    // Help is given only when it is the sole argument, and goes to `out` with status ok; the same
    // text after a wrong command line goes to `err`.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsageLines << kRoundCommandsUsage << kUsageNotes << kRoundCommandsNotes;
        return kMatchToolOk;
    }
    int status = kMatchToolOk;
    std::string failure;
    try {
        // Any value means that the round commands took the call, a status of 0 included, since the
        // test is whether the optional is filled. Only an empty one leads on to parseOptions,
        // which does not know those commands.
        if (const std::optional<int> round = runRoundCommand(args, defaultDirectory, in, out, err)) {
            status = *round;
        } else {
            std::string problem;
            const std::optional<Options> options = parseOptions(args, defaultDirectory, problem);
            if (!options) {
                err << "tallvane-match: " << problem << '\n'
                    << kUsageLines << kRoundCommandsUsage << kUsageNotes << kRoundCommandsNotes;
                return kMatchToolUsage;
            }
            status = runCommand(*options, fileSystem, in, out, err);
        }
    } catch (const Failure& failed) {
        // Kept and not printed at once, so that the results written before the failure are flushed
        // ahead of the message.
        failure = failed.message;
        status = failed.status;
    } catch (const std::exception& unexpected) {
        // Whatever else goes wrong ends the command with its message, never an abort.
        failure = unexpected.what();
        status = kMatchToolFindings;
    }
    // What could not be written is a failure too (a full disk behind standard output).
    if (!out.flush()) {
        err << "tallvane-match: the output could not be written\n";
        return kMatchToolFindings;
    }
    if (!failure.empty()) err << "tallvane-match: " << failure << '\n';
    return status;
}

int matchToolMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Has to come before the first use of the standard streams, as its effect is not defined after
    // that. From here on the C++ streams buffer on their own and must not be mixed with C stdio.
    std::ios::sync_with_stdio(false);
    const int status = runMatchTool(args, programDirectory(), std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}

}  // namespace tv::app
