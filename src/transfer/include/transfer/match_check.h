// The file check of a program folder: each database file against the format's open
// checks and the rules the program keeps (counts, record ids, QQ numbers, remarks),
// and the catalogue against the match files beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "store/file_system.h"

namespace tv::transfer {

enum class FileKind { Match, Catalogue };

// One thing found wrong, in English for the command line.
struct Finding {
    std::string file;  // the file's name in the folder, UTF-8
    std::string what;
    // What a repair mends: what opening the file mends (the record count against the
    // length, bytes behind the last record), or an exact copy of a record that an
    // interrupted purge left.
    enum class Repair { None, Length, Copy };
    Repair repair = Repair::None;
    // The file could not be read because another copy kept it locked.
    bool busy = false;
};

// Why a file image cannot be read as a file of that kind (not a database by the
// format's open checks, or fields other than a player table's or the catalogue's);
// nullopt when it can.
std::optional<std::string> kindProblem(const Bytes& image, FileKind kind);

// What a file image holds wrong (the whole file's bytes). `names` receives the match
// names of a catalogue image's records (empty for records it cannot read).
std::vector<Finding> checkImage(const Bytes& image, FileKind kind, const std::string& file,
                                std::vector<Text>* names = nullptr);

// The bytes of a file, read under a lock of the whole file so that another copy's
// change is never seen half done; a lock held elsewhere is waited for up to 2 seconds.
struct FileRead {
    std::optional<Bytes> bytes;
    bool busy = false;  // the lock stayed held by another copy
    std::string error;  // why there are no bytes
};
FileRead readLocked(store::FileSystem& fs, const std::string& path);

// Checks the catalogue and the match files of `directory` (UTF-8). With `only` empty,
// every match the catalogue lists and every ".edb" file it does not; otherwise the
// matches of those names only.
std::vector<Finding> checkFolder(store::FileSystem& fs, const std::string& directory, const std::vector<Text>& only);

}  // namespace tv::transfer
