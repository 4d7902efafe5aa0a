// Renaming, removing and restoring matches: the catalogue's record and the match's
// file change together, under the lock of the whole catalogue.
#include "safety/match_moves.h"

#include <cerrno>
#include <variant>

#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "safety/folder_files.h"
#include "store/record_store.h"
#include "store/templates.h"

namespace tv::safety {

namespace {

// Changes a match's catalogue record and its file as a pair, undoing the file step when the record
// step fails. Each of rename, remove and restore checks what it can beforehand, then hands a
// lambda to `Catalogue::locked`, which opens the catalogue, takes the lock and runs it. Inside,
// the names are read afresh and a record number is found from them; that number holds only while
// the lock does. Errors of the file system become a MoveStatus through `statusOf`, and a result
// starts out with no name and no backup.
MoveResult result(MoveStatus status) { return MoveResult{status, Text(), BackupId{}, false}; }

MoveStatus statusOf(const store::IoStatus& failed) {
    // The exact codes are tested before the general isBusy, so EBUSY is reported as a file in use
    // and not as a locked catalogue, whatever isBusy would say of it.
    if (failed.error() == EEXIST) return MoveStatus::NameTaken;
    if (failed.error() == EBUSY) return MoveStatus::FileInUse;
    if (store::isBusy(failed)) return MoveStatus::Locked;
    return MoveStatus::Failed;
}

// The catalogue of a folder, opened in a store of its own, held under the lock of
// every byte while the work runs.
class Catalogue {
public:
    explicit Catalogue(const std::string& directory) : path_(folder::cataloguePath(directory)) {}

    // Runs `work` with the catalogue locked; Locked or Failed when it cannot be opened
    // or locked.
    MoveResult locked(const std::function<MoveResult()>& work) {
        // names, setName, removeRecord and addName work on the store opened here, so they belong
        // inside `work`.
        if (!store_.withBusyRetry([&] { return store_.openDatabaseAt(path_, Text()); })) {
            return result(store_.lastFailureWasBusy() ? MoveStatus::Locked : MoveStatus::Failed);
        }
        MoveResult done;
        // Tells a lock that was never obtained from work that ran and was refused: only the first
        // is judged by the store's last failure.
        bool ran = false;
        (void)store_.withBusyRetry([&] {
            return store_.withWholeFileLock([&] {
                ran = true;
                done = work();
                // True whatever the work answered: its refusal travels in `done` and must not look
                // like a failure of the lock.
                return true;
            });
        });
        if (!ran) return result(store_.lastFailureWasBusy() ? MoveStatus::Locked : MoveStatus::Failed);
        return done;
    }

    // The names in record order; none when the catalogue cannot be read.
    std::optional<std::vector<Text>> names() {
        std::vector<Text> names;
        store_.goFirst();
        const bool hit = store_.find([&] {
            store::FieldValue value = store_.readField(1);
            const Text* name = std::get_if<Text>(&value.value);
            // A value that is not text still takes a place as an empty name, because recordOf
            // turns positions into record numbers. Skipping it would shift every later record by
            // one.
            names.push_back(name != nullptr ? *name : Text());
            // Answering false keeps the search going to the last record, so a hit is not expected
            // and counts as a failed read.
            return false;
        });
        if (hit || store_.lastFindFailed()) return std::nullopt;
        return names;
    }

    // The record number of the first record holding `name`, 0 when none does.
    static int recordOf(const std::vector<Text>& names, const Text& name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Record numbers start at 1: a name found at index 2 is record 3, which leaves 0 free
            // for "none". The comparison is exact, letter case included.
            if (names[i] == name) return static_cast<int>(i) + 1;
        }
        return 0;
    }

    bool setName(int record, const Text& name) {
        if (!store_.goTo(record)) return false;
        const auto id = store_.recordId();
        return id && store_.modifyRecord(store::Values{store::Value(name)}, *id);
    }
    bool removeRecord(int record) {
        if (!store_.goTo(record)) return false;
        const auto id = store_.recordId();
        return id && store_.deleteRecord(*id) && store_.purgeDeleted();
    }
    bool addName(const Text& name) { return store_.addRecord(store::Values{store::Value(name)}); }

private:
    std::string path_;
    store::RecordStore store_;
};

}  // namespace

MatchFolder::MatchFolder(std::string directory, Today today)
    : directory_(std::move(directory)), today_(std::move(today)), backups_(directory_) {}

std::optional<std::string> MatchFolder::fileOf(const Text& name) const {
    return folder::matchFilePath(directory_, name);
}

std::vector<Backup> MatchFolder::backups(const Text& name) const {
    const auto native = utf8FromGbk(name);
    // A name that cannot be converted from GBK has an empty list, not an error.
    return native ? backups_.list(*native) : std::vector<Backup>();
}

MoveResult MatchFolder::rename(const Text& name, const Text& newName) {
    const std::optional<Text> cut = folder::newMatchName(newName);
    const auto from = fileOf(name);
    const auto to = cut ? fileOf(*cut) : std::nullopt;
    if (!cut || !to || trim(newName).empty()) return result(MoveStatus::NameRefused);
    Catalogue catalogue(directory_);
    return catalogue.locked([&] {
        const auto names = catalogue.names();
        if (!names) return result(MoveStatus::Failed);
        const int record = Catalogue::recordOf(*names, name);
        if (record == 0 || !from) return result(MoveStatus::NoSuchMatch);
        // Names that differ only in letter case count as the same. The match's own name is in the
        // list too, so "Cup" to "cup" is answered with NameTaken.
        const Text folded = lowerCase(*cut);
        for (const Text& listed : *names) {
            if (lowerCase(listed) == folded) return result(MoveStatus::NameTaken);
        }
        store::FileSystem& fs = store::realFileSystem();
        // A file can stand there without a record in the catalogue; it is left alone and the name
        // refused.
        if (fs.exists(*to)) return result(MoveStatus::NameTaken);
        // A record whose file is missing can still be renamed; then only the record changes.
        const bool hasFile = fs.exists(*from);
        if (hasFile) {
            if (const store::IoStatus moved = moveFileNew(*from, *to); !moved) return result(statusOf(moved));
        }
        if (!catalogue.setName(record, *cut)) {
            // The file has already moved, so it goes back to its old name to match the record that
            // kept it.
            if (hasFile) (void)moveFileNew(*to, *from);
            return result(MoveStatus::Failed);
        }
        // The backups follow last, when both record and file carry the new name, so a rename that
        // failed leaves them under the old one.
        backups_.rename(*utf8FromGbk(name), *utf8FromGbk(*cut));
        MoveResult done = result(MoveStatus::Done);
        done.name = *cut;
        return done;
    });
}

MoveResult MatchFolder::remove(const Text& name) {
    const auto file = fileOf(name);
    Catalogue catalogue(directory_);
    return catalogue.locked([&] {
        const auto names = catalogue.names();
        if (!names) return result(MoveStatus::Failed);
        const int record = Catalogue::recordOf(*names, name);
        if (record == 0 || !file) return result(MoveStatus::NoSuchMatch);
        MoveResult done = result(MoveStatus::Done);
        done.name = name;
        // Where the file went among the backups; set only if a file was moved, and used to bring
        // it back if the record cannot be removed.
        std::optional<std::string> kept;
        if (store::realFileSystem().exists(*file)) {
            const auto moved = backups_.moveIn(*utf8FromGbk(name), today_(), *file);
            if (!moved) return result(statusOf(store::IoError{moved.error()}));
            done.backup = *moved;
            done.backedUp = true;
            kept = backups_.fileOf(*utf8FromGbk(name), *moved);
        }
        if (!catalogue.removeRecord(record)) {
            if (kept) (void)moveFileNew(*kept, *file);
            return result(MoveStatus::Failed);
        }
        return done;
    });
}

MoveResult MatchFolder::restore(const Text& name, const BackupId& id) {
    const auto native = utf8FromGbk(name);
    const auto file = fileOf(name);
    if (!native || !file || !folder::isMatchFileName(name)) return result(MoveStatus::NameRefused);
    const std::optional<Backup> backup = backups_.find(*native, id);
    if (!backup) return result(MoveStatus::NoSuchBackup);
    store::FileSystem& fs = store::realFileSystem();
    // The backup is read and checked before the lock is taken, so a bad image is refused without
    // touching the catalogue or the current file.
    const WholeFile image = readWholeFile(fs, backup->path);
    if (image.error != 0) return result(image.busy ? MoveStatus::Locked : MoveStatus::Failed);
    if (!sameKindOfFile(image.bytes, store::matchTemplate())) return result(MoveStatus::NotAMatchFile);
    Catalogue catalogue(directory_);
    return catalogue.locked([&] {
        const auto names = catalogue.names();
        if (!names) return result(MoveStatus::Failed);
        MoveResult done = result(MoveStatus::Done);
        done.name = name;
        bool placed = false;
        if (fs.exists(*file)) {
            // The callback gets the bytes about to be replaced and saves them as a new backup. Its
            // error is handed back as the IoStatus, and `done` names the saved backup so that the
            // caller can report it.
            const store::IoStatus restored = restoreInPlace(fs, *file, image.bytes, [&](const Bytes& current) {
                const auto saved = backups_.add(*native, today_(), current);
                if (!saved) return store::IoStatus(store::IoError{saved.error()});
                done.backup = *saved;
                done.backedUp = true;
                return store::IoStatus();
            });
            if (!restored) {
                // EINVAL has no case of its own in statusOf, so it is picked out here.
                return result(restored.error() == EINVAL ? MoveStatus::NotAMatchFile : statusOf(restored));
            }
        } else {
            // Whole at once, so that no copy opens it half there.
            if (const store::IoStatus made = folder::createFromTemplate(fs, *file, image.bytes); !made) {
                return result(statusOf(made));
            }
            placed = true;
        }
        // The record may still be there, for instance when only the contents are being put back; a
        // second one is not added. On failure only a file made by this call is removed.
        if (Catalogue::recordOf(*names, name) == 0 && !catalogue.addName(name)) {
            if (placed) (void)fs.remove(*file);
            return result(MoveStatus::Failed);
        }
        return done;
    });
}

}  // namespace tv::safety
