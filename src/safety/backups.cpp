// The backups folder: dated copies of match files, kept for the newest 30 days.
#include "safety/backups.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <random>
#include <set>
#include <utility>

#include "safety/folder_files.h"
#include "store/database_file.h"

namespace tv::safety {

namespace {

// Keeps dated copies of match files in a backups folder and can put such an image back into a
// match file. A new copy is written under a temporary name, moved to the next free id of its day,
// and then the oldest days are pruned. Match files are read and restored under a lock on the whole
// file, so no half-written state is copied. A restore first checks the image against the present
// contents and has those saved before it overwrites them.
constexpr const char* kExtension = ".edb";
constexpr auto kBusyWaitLimit = std::chrono::milliseconds(2000);

// A name for a file being written, that no other copy picks at the same time.
std::string temporaryName(const std::string& folder, const std::string& match) {
    static std::minstd_rand random(std::random_device{}());
    // The ".tmp" ending keeps an unfinished file out of list(), which takes only names ending in
    // kExtension.
    return folder + "/." + match + "." + std::to_string(random()) + ".tmp";
}

// Takes the lock of every byte, waiting while another program holds one.
store::IoStatus lockWhole(store::FileSystem& fs, store::File& file) {
    const auto start = fs.now();
    for (;;) {
        const store::IoStatus locked = file.lock(0, 0);
        // The first try comes before any waiting, and an error other than busy is returned at
        // once. After the limit the busy status itself is returned, so the caller can tell a held
        // lock from a broken file.
        if (locked || !store::isBusy(locked) || fs.now() - start >= kBusyWaitLimit) return locked;
        fs.sleepFor(std::chrono::milliseconds(25));
    }
}

store::IoStatus readAll(store::File& file, Bytes& bytes) {
    const auto size = file.size();
    if (!size) return store::IoError{size.error()};
    bytes.assign(static_cast<std::size_t>(*size), 0);
    const auto got = file.readAt(bytes.data(), bytes.size(), 0);
    if (!got) return store::IoError{got.error()};
    // Fewer bytes than the size promised may arrive, and the zeros filled in beforehand must not
    // pass for contents.
    bytes.resize(*got);
    return {};
}

// The bytes of the header's count and next id words and the field descriptors: what
// two files of the same fields share, and where their records start.
std::optional<std::size_t> firstRecordOffset(const Bytes& image) {
    namespace layout = store::layout;
    // The size is tested before the magic and the field count are read, so a short or empty image
    // is refused without reading past its end.
    if (image.size() < static_cast<std::size_t>(layout::kDescriptorsOffset)) return std::nullopt;
    if (!std::equal(layout::kMagic.begin(), layout::kMagic.end(), image.begin())) return std::nullopt;
    const std::int32_t fields = store::loadI32(image.data() + layout::kFieldCountOffset);
    // The limit keeps a damaged count from giving a senseless offset. The test below then makes
    // sure that all the descriptors are really in the image.
    if (fields < 1 || fields > 256) return std::nullopt;
    const auto offset = static_cast<std::size_t>(layout::kDescriptorsOffset +
                                                 layout::kDescriptorSize * static_cast<std::int64_t>(fields));
    if (image.size() < offset) return std::nullopt;
    return offset;
}

}  // namespace

std::string BackupId::text() const {
    std::string text = date.text();
    // The first copy of a day carries no number, the second ends in "-2" and the third in "-3".
    // parseBackupId relies on this.
    if (sequence > 1) text += "-" + std::to_string(sequence);
    return text;
}

// Accepts only the spelling that text() writes, so that one id has one file name: endings such as
// "-1" and "-02" are refused.
std::optional<BackupId> parseBackupId(std::string_view text) {
    const auto date = parseDate(text.substr(0, 10));
    if (!date) return std::nullopt;
    if (text.size() == 10) return BackupId{*date, 1};
    if (text.size() < 12 || text[10] != '-' || text[11] == '0') return std::nullopt;
    int sequence = 0;
    const char* first = text.data() + 11;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, sequence);
    // Catches overflow, trailing characters and numbers below 2. A second minus sign would be read
    // as a negative number and fails here as well.
    if (error != std::errc() || end != last || sequence < 2) return std::nullopt;
    return BackupId{*date, sequence};
}

BackupFolder::BackupFolder(std::string programDirectory) : directory_(std::move(programDirectory)) {}

std::string BackupFolder::path() const { return directory_ + "/" + kBackupFolderName; }

std::string BackupFolder::fileOf(const std::string& match, const BackupId& id) const {
    return path() + "/" + match + "." + id.text() + kExtension;
}

std::vector<Backup> BackupFolder::list(const std::string& match) const {
    std::vector<Backup> backups;
    const std::string prefix = match + ".";
    for (const std::string& name : folderEntries(path())) {
        if (!name.starts_with(prefix) || !name.ends_with(kExtension)) continue;
        const std::string_view id(name.data() + prefix.size(), name.size() - prefix.size() - 4);
        // A prefix can also fit another match: "a." begins the files of a match "a.b" too. What is
        // left of such a name does not start with a date, so it is skipped.
        if (auto parsed = parseBackupId(id)) backups.push_back(Backup{*parsed, path() + "/" + name});
    }
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.id < b.id; });
    return backups;
}

std::optional<Backup> BackupFolder::find(const std::string& match, const BackupId& id) const {
    for (Backup& backup : list(match)) {
        if (backup.id == id) return std::move(backup);
    }
    return std::nullopt;
}

BackupId BackupFolder::nextId(const std::string& match, Date day) const {
    BackupId id{day, 1};
    for (const Backup& backup : list(match)) {
        // Takes one more than the highest number of the day and leaves gaps alone: with 1 and 3
        // present the next is 4. A day without copies starts at 1.
        if (backup.id.date == day) id.sequence = std::max(id.sequence, backup.id.sequence + 1);
    }
    return id;
}

// On success the file has been moved away, and on failure it is still the caller's to remove.
store::IoResult<BackupId> BackupFolder::moveIn(const std::string& match, Date day, const std::string& file) {
    if (const store::IoStatus made = makeFolder(path()); !made) return store::IoError{made.error()};
    // Another copy may take the same name meanwhile: then the next one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The folder is listed again at each attempt, so a name taken by another program is seen
        // and passed over.
        const BackupId id = nextId(match, day);
        const store::IoStatus moved = moveFileNew(file, fileOf(match, id));
        if (moved) {
            // Old days go only after the new copy is in place, so a failed move costs no older
            // backup.
            prune(match);
            return id;
        }
        if (moved.error() != EEXIST) return store::IoError{moved.error()};
    }
    return store::IoError{EEXIST};
}

store::IoResult<BackupId> BackupFolder::add(const std::string& match, Date day, const Bytes& contents) {
    if (const store::IoStatus made = makeFolder(path()); !made) return store::IoError{made.error()};
    // Written whole under a name of its own first, so that no backup is ever half there.
    const std::string temporary = temporaryName(path(), match);
    if (const store::IoStatus written = writeFileNew(temporary, contents); !written) {
        return store::IoError{written.error()};
    }
    auto added = moveIn(match, day, temporary);
    // Only a failed move leaves the temporary file behind, since a successful one has given it its
    // final name.
    if (!added) (void)store::realFileSystem().remove(temporary);
    return added;
}

void BackupFolder::prune(const std::string& match) {
    const std::vector<Backup> backups = list(match);
    // Distinct days are counted, not copies or calendar time: five copies of one day count once,
    // and days without a backup use up nothing.
    std::set<Date> days;
    for (const Backup& backup : backups) days.insert(backup.id.date);
    // Needed before the subtraction below, which would wrap around with fewer days than are kept.
    if (days.size() <= static_cast<std::size_t>(kBackupDaysKept)) return;
    // With 32 days and 30 kept, this steps 2 on from the oldest, so the third oldest day is the
    // first to stay.
    const Date oldestKept = *std::next(days.begin(), static_cast<std::ptrdiff_t>(days.size() - kBackupDaysKept));
    for (const Backup& backup : backups) {
        if (backup.id.date < oldestKept) (void)store::realFileSystem().remove(backup.path);
    }
}

void BackupFolder::rename(const std::string& from, const std::string& to) {
    // Each copy keeps its date and number under the new name. The moves are independent, so one
    // that fails does not stop the rest.
    for (const Backup& backup : list(from)) (void)moveFileNew(backup.path, fileOf(to, backup.id));
}

// Failure is told through error and busy, so test error before using the bytes.
WholeFile readWholeFile(store::FileSystem& fs, const std::string& path) {
    WholeFile read;
    auto opened = fs.openExisting(path);
    if (!opened) {
        read.error = opened.error();
        return read;
    }
    store::File& file = **opened;
    if (const store::IoStatus locked = lockWhole(fs, file); !locked) {
        read.error = locked.error();
        read.busy = store::isBusy(locked);
        return read;
    }
    if (const store::IoStatus got = readAll(file, read.bytes); !got) read.error = got.error();
    (void)file.unlock(0, 0);
    return read;
}

store::IoStatus backUpBeforeFirstChange(store::FileSystem& fs, BackupFolder& backups, const std::string& match,
                                        const std::string& matchFile, Date today) {
    // Looks for the day's first copy only. Having it already, or having no match file yet, is
    // success and not an error.
    if (backups.find(match, BackupId{today, 1}) || !fs.exists(matchFile)) return {};
    const WholeFile current = readWholeFile(fs, matchFile);
    if (current.error != 0) return store::IoError{current.error};
    // Another copy may have made the day's first meanwhile: one is enough.
    if (backups.find(match, BackupId{today, 1})) return {};
    // An error here goes back to the caller, who can then hold back the change that the copy was
    // meant to precede.
    const auto added = backups.add(match, today, current.bytes);
    if (!added) return store::IoError{added.error()};
    return {};
}

bool sameKindOfFile(const Bytes& image, const Bytes& like) {
    namespace layout = store::layout;
    const auto start = firstRecordOffset(image);
    // Equal offsets mean equal field counts, and also that both images reach at least this far, so
    // the comparisons below stay inside both.
    if (!start || firstRecordOffset(like) != start) return false;
    // The format version, the record length, the field count and the descriptors.
    const auto same = [&](std::int64_t from, std::int64_t to) {
        return std::equal(image.begin() + from, image.begin() + to, like.begin() + from);
    };
    // The creation time, record count and next id may differ between two states of a match, so
    // they are left out of the comparison.
    if (!same(layout::kVersionOffset, layout::kCreationTimeOffset) ||
        !same(layout::kRecordLengthOffset, layout::kHeaderReservedOffset) ||
        !same(layout::kFieldCountOffset, static_cast<std::int64_t>(*start))) {
        return false;
    }
    const std::int32_t length = store::loadI32(image.data() + layout::kRecordLengthOffset);
    const std::int32_t count = store::loadI32(image.data() + layout::kRecordCountOffset);
    // The image must hold all the records its header counts: 10 records of 50 bytes need 500 bytes
    // after the start. Extra bytes are accepted, and the 64-bit product cannot overflow.
    return length > 0 && count >= 0 &&
           static_cast<std::int64_t>(image.size()) >=
               static_cast<std::int64_t>(*start) + static_cast<std::int64_t>(count) * length;
}

// Writes over the existing file instead of replacing it, so programs that have it open see the
// restored contents.
store::IoStatus restoreInPlace(store::FileSystem& fs, const std::string& matchFile, const Bytes& image,
                               const std::function<store::IoStatus(const Bytes&)>& saveCurrent) {
    namespace layout = store::layout;
    auto opened = fs.openExisting(matchFile);
    if (!opened) return store::IoError{opened.error()};
    store::File& file = **opened;
    if (const store::IoStatus locked = lockWhole(fs, file); !locked) return locked;
    // Each return after the lock is taken has to go through this, or the file would stay locked
    // while it is open.
    const auto done = [&](store::IoStatus status) {
        (void)file.unlock(0, 0);
        return status;
    };
    Bytes current;
    if (const store::IoStatus got = readAll(file, current); !got) return done(got);
    if (!sameKindOfFile(image, current)) return done(store::IoError{EINVAL});
    // Runs under the lock and before the first write. If the present contents cannot be saved, the
    // match file stays untouched.
    if (const store::IoStatus saved = saveCurrent(current); !saved) return done(saved);
    Bytes restored = image;
    const std::int32_t nextNow = store::loadI32(current.data() + layout::kNextRecordIdOffset);
    // The next id may only rise, as ids are never reused: if the image says 40 and the file has
    // reached 55, 55 is kept. Otherwise new records would get ids that were given out after the
    // backup.
    if (store::loadI32(restored.data() + layout::kNextRecordIdOffset) < nextNow) {
        store::storeI32(restored.data() + layout::kNextRecordIdOffset, nextNow);
    }
    // The records behind the header first and on the disk, then the header (with its
    // count), so that a stop or a power cut part-way leaves a file whose count covers
    // only records that are whole; the restore is told done once all of it is durable.
    const auto header = static_cast<std::size_t>(layout::kFileHeaderSize);
    if (restored.size() > header) {
        if (auto put = file.writeAt(restored.data() + header, restored.size() - header, layout::kFileHeaderSize);
            !put) {
            return done(store::IoError{put.error()});
        }
        if (const store::IoStatus synced = file.sync(); !synced) return done(synced);
    }
    if (auto put = file.writeAt(restored.data(), std::min(header, restored.size()), 0); !put) {
        return done(store::IoError{put.error()});
    }
    // A longer earlier file leaves old bytes behind the image. They are cut off only now, when the
    // new header no longer counts them.
    if (const store::IoStatus cut = file.truncate(static_cast<std::int64_t>(restored.size())); !cut) return done(cut);
    return done(file.sync());
}

}  // namespace tv::safety
