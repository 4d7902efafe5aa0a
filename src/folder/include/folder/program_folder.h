// The program folder: where the catalogue and the match files lie and what they are
// called, how a new one is made from its template, and the catalogue's match names.
// The program, the scripted driver and tallvane-match all go through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "store/file_system.h"
#include "store/status.h"
#include "store/table.h"

namespace tv::folder {

// The catalogue's file in every program folder, and the alias it is opened under.
inline constexpr std::string_view kCatalogueFileName = "lishibisai.edb";
const Text& catalogueAlias();

// Width of the catalogue's name field: the longest match name it can hold whole.
inline constexpr std::size_t kMatchNameWidth = 20;

// Whether `name` + ".edb" names a file inside the program folder on this system: not
// empty or all spaces, no path separator ("/", or "\" which is one where the files may
// be taken), not "." or "..", not the catalogue's own name in any letter case, and a
// GBK text that has a UTF-8 form.
bool isMatchFileName(const Text& name);

// The typed name cut at a character boundary to the width of the catalogue's field.
Text cutMatchName(const Text& typed);

// Why a typed name cannot be given to a new match, as the message that tells the user
// (GBK); none when it can. Beyond isMatchFileName, a name refused here is one Windows
// cannot give a file: any of \ / : * ? " < > | or a control character, a device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 in any letter case, alone or before
// a "."), or a trailing space or ".". The same names are refused on every system, as
// the folder may be used from Windows later. The rules beyond the characters apply to
// the name as cutMatchName cuts it.
std::optional<Text> refusedMatchName(const Text& typed);

// The name a new match is created under, so that the catalogue, the menu and the file
// all carry the same name: the typed name as cutMatchName cuts it. None when
// refusedMatchName refuses it.
std::optional<Text> newMatchName(const Text& typed);

// The paths of a folder's files. `directory` is the folder as the system names it
// (UTF-8), without a trailing separator; the two are joined with the platform's
// separator. A match name that has no UTF-8 form has no path.
std::string pathIn(const std::string& directory, std::string_view fileName);
std::string cataloguePath(const std::string& directory);
std::optional<std::string> matchFilePath(const std::string& directory, const Text& name);

// Makes a new file at `path` holding exactly `contents`, all at once: the bytes are
// written under a temporary name beside it and the file is then moved to `path`
// without replacing anything there. So another program (or a second copy of this one
// starting at the same moment) sees either no file or the whole file, never part of
// it, and of two creations of one path exactly one succeeds. Fails with EEXIST when
// anything is at `path` already (it is left as it is); on any failure no file is left
// behind, neither at `path` nor under the temporary name.
store::IoStatus createFromTemplate(store::FileSystem& fs, const std::string& path, const Bytes& contents);

// Whether the file at `path` held a beginning of `contents` and nothing else (an empty
// file included), as a template write of an earlier version that stopped leaves it, and
// has now been written whole. A file that holds anything else is left as it is.
bool completeFromTemplate(store::FileSystem& fs, const std::string& path, const Bytes& contents);

// The match names of the catalogue in record order: each read under its record's lock
// in one scan (waited for as the table's busy timeout says). A name field that is not a
// text is not a catalogue of this system: a fatal error.
store::Result<std::vector<Text>> readCatalogueNames(store::Table& catalogue);

}  // namespace tv::folder
