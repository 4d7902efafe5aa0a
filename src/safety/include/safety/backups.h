// Dated copies of match files in the folder "backups" beside them: one before the
// first change of each day, more on a day when a match is restored or removed, the
// newest 30 days of each match kept. A backup of match NAME is the file
// "backups/NAME.YYYY-MM-DD.edb", a further one of the same day "NAME.YYYY-MM-DD-N.edb".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "safety/calendar.h"
#include "store/file_system.h"

namespace tv::safety {

inline constexpr int kBackupDaysKept = 30;
inline constexpr const char* kBackupFolderName = "backups";

// Which backup of a match: its day, and 1 for the day's first, 2 and on for the later.
struct BackupId {
    Date date;
    int sequence = 1;
    friend bool operator==(const BackupId&, const BackupId&) = default;
    friend bool operator<(const BackupId& a, const BackupId& b) {
        return a.date < b.date || (a.date == b.date && a.sequence < b.sequence);
    }

    // "2026-12-25", "2026-12-25-2".
    [[nodiscard]] std::string text() const;
};
std::optional<BackupId> parseBackupId(std::string_view text);

struct Backup {
    BackupId id;
    std::string path;
};

// The backups folder of a program folder. Match names are given in UTF-8, as the
// match files are named.
class BackupFolder {
public:
    // `programDirectory` without a trailing separator.
    explicit BackupFolder(std::string programDirectory);

    [[nodiscard]] std::string path() const;
    [[nodiscard]] std::string fileOf(const std::string& match, const BackupId& id) const;
    // The match's backups, oldest first.
    [[nodiscard]] std::vector<Backup> list(const std::string& match) const;
    [[nodiscard]] std::optional<Backup> find(const std::string& match, const BackupId& id) const;

    // Writes `contents` as the next backup of the day (the day's first when it has
    // none), then keeps the newest kBackupDaysKept days of the match. Gives its id.
    store::IoResult<BackupId> add(const std::string& match, Date day, const Bytes& contents);
    // Moves the file at `file` in as the next backup of the day, never over another.
    store::IoResult<BackupId> moveIn(const std::string& match, Date day, const std::string& file);
    // Moves every backup of `from` to the name `to` (a renamed match keeps its history);
    // what cannot be moved stays.
    void rename(const std::string& from, const std::string& to);

private:
    void prune(const std::string& match);
    [[nodiscard]] BackupId nextId(const std::string& match, Date day) const;

    std::string directory_;
};

// A whole file read under the lock of every byte, so that no change of another program
// is seen half made; a lock held elsewhere is waited for up to 2 seconds (`busy` when
// it stayed held). `error` is 0 on success.
struct WholeFile {
    Bytes bytes;
    int error = 0;
    bool busy = false;
};
WholeFile readWholeFile(store::FileSystem& fs, const std::string& path);

// The daily backup: unless the match has a backup of `today`, a copy of its file as it
// is now. Nothing to do when the file does not exist.
store::IoStatus backUpBeforeFirstChange(store::FileSystem& fs, BackupFolder& backups, const std::string& match,
                                        const std::string& matchFile, Date today);

// Whether `image` is a database file of the same fields as `like` (another match file,
// or the match template).
bool sameKindOfFile(const Bytes& image, const Bytes& like);

// Puts `image` (a backup) in place of the match file's contents, in the same file, so
// that a program that has it open goes on with it: under the lock of every byte
// (waited for up to 2 seconds), `saveCurrent` first gets the contents as they are (to
// back them up; its failure stops everything), then the image goes in, its next record
// id raised to the current one's so that ids are never given twice. EAGAIN when the
// lock stayed held elsewhere, EINVAL when the image is not a file of the same fields.
store::IoStatus restoreInPlace(store::FileSystem& fs, const std::string& matchFile, const Bytes& image,
                               const std::function<store::IoStatus(const Bytes&)>& saveCurrent);

}  // namespace tv::safety
