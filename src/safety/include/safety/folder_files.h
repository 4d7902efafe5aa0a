// The few file operations the backups and the match moves need beyond the store's
// seam: a new file written through to the disk, a move that never replaces (the
// seam's, on the real file system), and the folder's own listing. Paths are native
// (UTF-8) names.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "store/file_system.h"

namespace tv::safety {

// Writes `contents` to a new file at `path` and to the disk before it returns; fails
// with EEXIST when anything is there. A partly written file is removed.
store::IoStatus writeFileNew(const std::string& path, const Bytes& contents);

// Gives the file at `from` the name `to` in one step; EEXIST when anything is at `to`
// (never replaced), EBUSY where the system refuses to move a file another program
// has open (Windows).
inline store::IoStatus moveFileNew(const std::string& from, const std::string& to) {
    return store::realFileSystem().moveNew(from, to);
}

// Creates the folder when it is missing.
store::IoStatus makeFolder(const std::string& path);

// The names of the files in a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> folderEntries(const std::string& path);

}  // namespace tv::safety
