// The match catalogue: the catalogue database, the roll-up menu that mirrors it, opening
// the match the user clicks and creating new matches.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "register/player_register.h"
#include "safety/match_changes.h"
#include "store/record_store.h"
#include "ui/control_model.h"

namespace tv::catalogue {

// Width of the catalogue's name field: the longest match name it can hold whole.
inline constexpr std::size_t kMatchNameWidth = 20;

// "项目" + the item index in decimal.
Text matchAlias(int item);

// Whether `name` + ".edb" names a file inside the program directory on this system: not
// empty or all spaces, no path separator ("/", or "\" which is one where the files may
// be taken), not "." or "..", not the catalogue's own name in any letter case, and a
// GBK text that has a UTF-8 form.
bool isMatchFileName(const Text& name);

// The name a new match is created under, so that the catalogue, the menu and the file
// all carry the same name: the typed name, cut at a character boundary to the width of
// the catalogue's field. None when the name cannot name a match file.
std::optional<Text> newMatchName(const Text& typed);

class MatchCatalogue;

// Makes the catalogue the store's current database for as long as it lives, and makes
// the open match current again when it ends, however the catalogue operation ends.
class CatalogueScope {
public:
    explicit CatalogueScope(MatchCatalogue& catalogue);
    ~CatalogueScope();
    CatalogueScope(const CatalogueScope&) = delete;
    CatalogueScope& operator=(const CatalogueScope&) = delete;

    // Whether the catalogue is open and was made current.
    [[nodiscard]] bool selected() const { return selected_; }

private:
    MatchCatalogue& catalogue_;
    bool selected_;
};

class MatchCatalogue {
public:
    // `programDirectory`: the directory of the data files as the system names it (UTF-8),
    // without a trailing separator. File names on disk are that directory, "/" and the
    // UTF-8 form of the GBK name, so a directory whose name has no GBK form works too.
    // Store, Ui and register must outlive the catalogue. Every file the catalogue writes
    // goes through the store's file system.
    MatchCatalogue(store::RecordStore& store, ui::Ui& ui, reg::PlayerRegister& players, std::string programDirectory);

    [[nodiscard]] const std::string& programDirectory() const { return directory_; }
    [[nodiscard]] std::string catalogueFilePath() const;
    // program directory + "/" + name + ".edb"; none when the name has no UTF-8 form.
    [[nodiscard]] std::optional<std::string> matchFilePath(const Text& name) const;
    // Whether the catalogue database could be opened at start-up.
    [[nodiscard]] bool catalogueOpen() const { return catalogueOpen_; }

    // Start-up stage: writes the catalogue from its template when it is missing, opens it
    // and fills the menu. Whatever fails is told in one message box.
    void openCatalogue();
    // Refills the menu from the catalogue. A catalogue that cannot be read whole leaves
    // the menu as it was (empty folders at start-up) and is told.
    void fillMatchMenu();
    void onMatchMenuItemClicked(int folder, int item);
    void openMatch(int item);
    void createMatch();
    void cancelNewMatch();

    // Binds the catalogue's handler names of the layouts' event tables on its Ui.
    void bindHandlers();

    // Where the matches opened are told, for their backups and undo (none: nowhere);
    // it must outlive the catalogue.
    void setChanges(safety::MatchChanges* changes) { changes_ = changes; }

private:
    friend class CatalogueScope;

    [[nodiscard]] ui::WindowModel* mainWindow() const;
    // Makes the catalogue current; false (nothing changed) when it is not open, so that
    // a match file that happens to be named like the catalogue's alias is never taken
    // for it.
    bool selectCatalogue();
    // Opens the database at the native path under the alias, waiting while another copy
    // holds its lock. A file that holds only the beginning of `contents` (a template
    // write that stopped) is written whole first; a missing one is created from it.
    // Returns the message that tells why it failed, or none.
    std::optional<Text> openFromTemplate(const std::string& path, const Text& alias, const Bytes& contents,
                                         const Text& what);
    // The names of every catalogue record, in record order; none when the catalogue
    // cannot be read whole.
    std::optional<std::vector<Text>> readNames();
    void tell(const Text& text);
    void reportCreation(bool created, const Text& name, bool cut);
    // Whether `name` differs from a listed match name only in the case of ASCII letters,
    // or the catalogue cannot be read to tell.
    bool collidesByCase(const Text& name);

    store::RecordStore& store_;
    ui::Ui& ui_;
    reg::PlayerRegister& players_;
    std::string directory_;
    bool catalogueOpen_ = false;
    // Whether the menu lists what the catalogue held at its last full read (not the
    // layout's own items or an empty folder left by a failed one).
    bool menuFilled_ = false;
    // Match file path (ASCII lower case) -> the alias its database was opened under, for
    // the items that name a file that is open already (two catalogue records with one
    // name).
    std::map<std::string, Text> openedMatches_;
    safety::MatchChanges* changes_ = nullptr;
};

// Binds every handler of the register and the catalogue on the Ui.
void bindHandlers(MatchCatalogue& catalogue, reg::PlayerRegister& players);

}  // namespace tv::catalogue
