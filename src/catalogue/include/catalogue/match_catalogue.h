// The match catalogue: the catalogue database, the roll-up menu that mirrors it, opening
// the match the user clicks and creating new matches.
#pragma once

#include <map>
#include <optional>

#include "base/text.h"
#include "register/player_register.h"
#include "store/record_store.h"
#include "ui/control_model.h"

namespace tv::catalogue {

// Width of the catalogue's name field: the longest match name it can hold whole.
inline constexpr std::size_t kMatchNameWidth = 20;

// "项目" + the item index in decimal.
Text matchAlias(int item);

// Whether `name` + ".edb" names a file inside the program directory on this system: no
// path separator ("/", or "\" which is one where the files may be taken), not "." or
// "..", and a GBK text that has a UTF-8 form.
bool isMatchFileName(const Text& name);

// The name a new match is created under, so that the catalogue, the menu and the file
// all carry the same name: the typed name, cut at a character boundary to the width of
// the catalogue's field. None when the name cannot name a match file.
std::optional<Text> newMatchName(const Text& typed);

class MatchCatalogue {
public:
    // `programDirectory`: the directory of the data files, without a trailing separator.
    // None when the directory has no GBK name: then no file is written or opened, the
    // menu lists no match and creating one fails. Store, Ui and register must outlive
    // the catalogue.
    MatchCatalogue(store::RecordStore& store, ui::Ui& ui, reg::PlayerRegister& players,
                   const std::optional<Text>& programDirectory);

    [[nodiscard]] const Text& programDirectory() const { return directory_; }
    [[nodiscard]] Text catalogueFilePath() const;
    // program directory + "/" + name + ".edb"
    [[nodiscard]] Text matchFilePath(const Text& name) const;
    // Whether the catalogue database could be opened at start-up.
    [[nodiscard]] bool catalogueOpen() const { return catalogueOpen_; }

    // Start-up stage: writes the catalogue from its template when it is missing, opens it
    // and fills the menu.
    void openCatalogue();
    void fillMatchMenu();
    void onMatchMenuItemClicked(int folder, int item);
    void openMatch(int item);
    void createMatch();
    void cancelNewMatch();

    // Binds the catalogue's handler names of the layouts' event tables on its Ui.
    void bindHandlers();

private:
    [[nodiscard]] ui::WindowModel* mainWindow() const;
    // Makes the catalogue current; false (nothing changed) when it is not open, so that
    // a match file that happens to be named like the catalogue's alias is never taken
    // for it.
    bool selectCatalogue();
    void reportCreation(bool created);
    // Whether `name` differs from the catalogue's file name or a listed match name only
    // in the case of ASCII letters.
    bool collidesByCase(const Text& name);

    store::RecordStore& store_;
    ui::Ui& ui_;
    reg::PlayerRegister& players_;
    Text directory_;
    bool directoryKnown_;
    bool catalogueOpen_ = false;
    // Match file path (ASCII lower case) -> the alias its database was opened under, for
    // the items that name a file that is open already (two catalogue records with one
    // name).
    std::map<Text, Text> openedMatches_;
};

// Binds every handler of the register and the catalogue on the Ui.
void bindHandlers(MatchCatalogue& catalogue, reg::PlayerRegister& players);

}  // namespace tv::catalogue
