// The match catalogue: the catalogue database, the roll-up menu that mirrors it, opening
// the match the user clicks and creating new matches.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "register/player_register.h"
#include "store/record_store.h"
#include "store/status.h"
#include "store/table.h"
#include "ui/control_model.h"

namespace tv::catalogue {

// "项目" + the item index in decimal.
Text matchAlias(int item);

class MatchCatalogue {
public:
    // `programDirectory`: the directory of the data files as the system names it (UTF-8),
    // without a trailing separator; the file names in it are those of folder/program_folder.h,
    // so a directory whose name has no GBK form works too.
    // Store, Ui and register must outlive the catalogue. Every file the catalogue writes
    // goes through the store's file system.
    MatchCatalogue(store::RecordStore& store, ui::Ui& ui, reg::PlayerRegister& players, std::string programDirectory);

    [[nodiscard]] const std::string& programDirectory() const { return directory_; }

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

private:
    [[nodiscard]] ui::WindowModel* mainWindow() const;
    // The table of the database at the native path, opened under the alias (or open
    // already), waiting as the user's actions do while another copy holds its lock. A
    // file that holds only the beginning of `contents` (a template write that stopped) is
    // written whole first; a missing one is created from it. On failure, the message
    // that tells why.
    struct Opened {
        std::optional<store::Table> table;
        Text failure;
    };
    Opened openFromTemplate(const std::string& path, const Text& alias, const Bytes& contents, const Text& what);
    // The names of every catalogue record, in record order; none when the catalogue
    // is not open or cannot be read whole.
    std::optional<std::vector<Text>> readNames();
    void tell(const Text& text);
    void reportCreation(bool created, const Text& name, bool cut);
    // Whether the catalogue lists `name` already, also in another case of its ASCII
    // letters (on Windows that is the same file); none when it cannot be read to tell.
    std::optional<bool> listed(const Text& name);

    store::RecordStore& store_;
    ui::Ui& ui_;
    reg::PlayerRegister& players_;
    std::string directory_;
    // The catalogue's table; none when it could not be opened at start-up.
    std::optional<store::Table> catalogue_;
    // Whether the menu lists what the catalogue held at its last full read (not the
    // layout's own items or an empty folder left by a failed one).
    bool menuFilled_ = false;
    // The match files whose repairs on opening the user has been told of.
    std::set<std::string> repairsTold_;
};

// Binds every handler of the register and the catalogue on the Ui.
void bindHandlers(MatchCatalogue& catalogue, reg::PlayerRegister& players);

}  // namespace tv::catalogue
