// Matches renamed, removed and restored in a program folder, through the catalogue's
// locks and records as every copy of the program keeps them: a renamed match keeps its
// file (and its backups) under the new name, a removed one leaves the catalogue and its
// file moves into the backups folder, from where a restore brings it back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "safety/backups.h"
#include "safety/calendar.h"
#include "store/file_system.h"

namespace tv::safety {

enum class MoveStatus {
    Done,
    NoSuchMatch,    // the catalogue lists no match of that name
    NameRefused,    // the new name breaks the rules of a new match's name
    NameTaken,      // a match or a file of the new name exists already
    FileInUse,      // the system refuses to move a file another program has open
    Locked,         // another program kept a lock for more than 2 seconds
    NoSuchBackup,   // the match has no backup of that day
    NotAMatchFile,  // the backup is not a match file
    Failed,         // a file could not be read or written
};

struct MoveResult {
    MoveStatus status = MoveStatus::Done;
    Text name;        // the match's name afterwards (a long new name is cut as a new match's is)
    BackupId backup;  // remove: where the file went; restore: the backup of the file it replaced
    bool backedUp = false;
};

class MatchFolder {
public:
    // `directory`: the program folder (UTF-8, no trailing separator).
    MatchFolder(std::string directory, Today today);

    [[nodiscard]] const std::string& directory() const { return directory_; }
    // The native path of a match's file; none when the name has no UTF-8 form.
    [[nodiscard]] std::optional<std::string> fileOf(const Text& name) const;
    // The match's backups, oldest first.
    [[nodiscard]] std::vector<Backup> backups(const Text& name) const;

    MoveResult rename(const Text& name, const Text& newName);
    MoveResult remove(const Text& name);
    // Puts the backup back as the match's file (the file there is backed up first) and
    // the match back into the catalogue when it has left it.
    MoveResult restore(const Text& name, const BackupId& id);

private:
    std::string directory_;
    Today today_;
    BackupFolder backups_;
};

}  // namespace tv::safety
