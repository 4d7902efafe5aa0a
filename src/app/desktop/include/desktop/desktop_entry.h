// The portable folder's freedesktop entry: its text for a folder, and keeping it in
// step with the folder when the folder is copied or moved. Desktop entries know only
// absolute paths, so the program rewrites its entry when it starts from another place.
#pragma once

#include <string>

namespace tv::desktop {

// The entry's file name, beside the program.
inline constexpr const char* kDesktopEntryName = "tallvane.desktop";

// The entry of the program in `folder` (absolute, UTF-8, no trailing "/"): it starts
// folder/tallvane in the folder, with folder/tallvane.png as its icon. Every character
// a folder name may hold is escaped as the entry format wants it.
std::string desktopEntryText(const std::string& folder);

// The lines of the entry that name the folder, as desktopEntryText writes them.
std::string execLine(const std::string& folder);
std::string pathLine(const std::string& folder);
std::string iconLine(const std::string& folder);

// What followFolder did.
enum class EntryUpdate { None, Rewritten, Failed };

// When folder/tallvane.desktop exists and names another place, rewrites its Exec=,
// Path= and Icon= lines for `folder`, every other line kept, under another name first
// and then moved over the old one (with the old one's permissions). A missing entry
// is left missing (the program may run from a build folder).
EntryUpdate followFolder(const std::string& folder);

}  // namespace tv::desktop
