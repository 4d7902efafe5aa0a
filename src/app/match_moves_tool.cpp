// tallvane-match backups, restore, rename and remove.
#include "match_moves_tool.h"

#include <ostream>

#include "app/match_tool.h"
#include "base/text.h"
#include "safety/match_moves.h"
#include "store/database_file.h"

namespace tv::app {

namespace {

// Runs the commands that act on a match as a whole: the match name is turned from UTF-8 into GBK,
// a MatchFolder does the work, and its status becomes either a line on `out` or a message on
// `err`. isMoveCommand and moveOperandsFit have to be asked first, because runMoveCommand reads
// its operands without counting them and takes a command that is not backups, rename or remove for
// restore.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Why a move failed, for standard error.
std::string reason(safety::MoveStatus status, const std::string& name) {
    using safety::MoveStatus;
    // Only NoSuchMatch and NoSuchBackup put `name` into the text, so callers pass the existing
    // match's name, for a rename the old one. Done gives an empty text.
    switch (status) {
        case MoveStatus::Done: return {};
        case MoveStatus::NoSuchMatch: return "no match named " + quoted(name);
        case MoveStatus::NameRefused: return "the name cannot be a match name (empty, a path, or not a file name here)";
        case MoveStatus::NameTaken: return "a match or a file of that name exists already";
        case MoveStatus::FileInUse:
            return "the match file is open in another running copy of Tallvane, and this system does not move open "
                   "files; nothing was changed";
        case MoveStatus::Locked: return "a file is locked by another running copy of Tallvane; nothing was changed";
        case MoveStatus::NoSuchBackup: return quoted(name) + " has no backup of that day";
        case MoveStatus::NotAMatchFile: return "the backup is not a match file; nothing was changed";
        case MoveStatus::Failed: return "a file could not be read or written; nothing was changed";
    }
    return {};
}

// The record count in a backup's header.
int playersIn(const std::string& path) {
    // -1 stands for a file that could not be read or is shorter than its header; without the
    // length test the count could be loaded from beyond the bytes read.
    const safety::WholeFile file = safety::readWholeFile(store::realFileSystem(), path);
    if (file.error != 0 || file.bytes.size() < static_cast<std::size_t>(store::layout::kFileHeaderSize)) return -1;
    return store::loadI32(file.bytes.data() + store::layout::kRecordCountOffset);
}

}  // namespace

bool isMoveCommand(const std::string& command) {
    return command == "backups" || command == "restore" || command == "rename" || command == "remove";
}

bool moveOperandsFit(const std::string& command, std::size_t operands) {
    // restore needs a name and a date, rename an old and a new name, the others one name; one
    // operand more or less gives false.
    return operands == (command == "restore" || command == "rename" ? 2U : 1U);
}

int runMoveCommand(const std::string& directory, const std::string& command, const std::vector<std::string>& operands,
                   const safety::Today& today, std::ostream& out, std::ostream& err) {
    const auto fail = [&](const std::string& message) {
        // What is already written goes out first, so that the message follows it when both streams
        // end in the same place.
        out.flush();
        err << "tallvane-match: " << message << '\n';
        return kMatchToolFindings;
    };
    const std::optional<Text> name = gbkFromUtf8(operands[0]);
    if (!name) return fail("the match name " + quoted(operands[0]) + " holds a character that has no GBK form");
    safety::MatchFolder folder(directory, today);

    if (command == "backups") {
        const std::vector<safety::Backup> backups = folder.backups(*name);
        // Having no backups is an answer and not a failure: the status stays ok. A backup that
        // cannot be read likewise gets its own line and the listing goes on.
        if (backups.empty()) out << "no backups of " << quoted(operands[0]) << '\n';
        for (const safety::Backup& backup : backups) {
            const int players = playersIn(backup.path);
            out << backup.id.text() << ": "
                << (players < 0 ? std::string("cannot be read") : std::to_string(players) + " players") << '\n';
        }
        return kMatchToolOk;
    }

    safety::MoveResult done;
    if (command == "rename") {
        const std::optional<Text> newName = gbkFromUtf8(operands[1]);
        if (!newName) return fail("the new name " + quoted(operands[1]) + " holds a character that has no GBK form");
        done = folder.rename(*name, *newName);
        if (done.status != safety::MoveStatus::Done) return fail(reason(done.status, operands[0]));
        // The new name is shown as the folder gave it back in `done`, not as it was typed.
        out << "renamed " << quoted(operands[0]) << " to " << quoted(utf8FromGbkLossy(done.name)) << '\n';
    } else if (command == "remove") {
        done = folder.remove(*name);
        if (done.status != safety::MoveStatus::Done) return fail(reason(done.status, operands[0]));
        out << "removed " << quoted(operands[0]);
        if (done.backedUp) {
            out << "; its file is now its backup " << done.backup.text() << " (tallvane-match restore "
                << quoted(operands[0]) << ' ' << done.backup.text() << " brings it back)";
        }
        out << '\n';
    } else {
        // The date is parsed before the folder is asked for anything, so a malformed one ends the
        // command with the match untouched.
        const std::optional<safety::BackupId> id = safety::parseBackupId(operands[1]);
        if (!id) return fail("the backup " + quoted(operands[1]) + " is not a date YYYY-MM-DD (or YYYY-MM-DD-N)");
        done = folder.restore(*name, *id);
        if (done.status != safety::MoveStatus::Done) return fail(reason(done.status, operands[0]));
        out << "restored " << quoted(operands[0]) << " from its backup " << id->text();
        // Two backups can be named in one line: the one put back, and the one that now holds the
        // file it replaced, if there was such a file to keep.
        if (done.backedUp) out << "; the file it replaced is its backup " << done.backup.text();
        out << '\n';
    }
    return kMatchToolOk;
}

}  // namespace tv::app
