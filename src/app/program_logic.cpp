// The one place where the program's logic is wired into a Program: the handlers the
// layouts' event tables name, and the two stages of the main window's created handler.
#include "app/program.h"
#include "app/version_gate.h"
#include "catalogue/match_catalogue.h"
#include "register/player_register.h"
#include "rounds/round_menu.h"
#include "rounds/round_windows.h"
#include "safety/match_changes.h"
#include "safety/match_menu_commands.h"
#include "safety/undo_commands.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "transfer/player_menu.h"
#include "ui/layout.h"

namespace tv::app {

// Each part is kept by the program (program.keep), binds its handler names on
// program.ui() and, for the two stages, sets program.stages().versionGate and
// .openCatalogue. Every handler the three layouts name must be bound by the end:
// installing throws otherwise.
void installProgramLogic(Program& program) {
    program.stages().versionGate = [&program](ui::Ui& ui, ui::WindowModel& mainWindow) {
        versionGate(ui, mainWindow, program.updateHost());
    };

    // One store for the catalogue and every match, kept until the program ends.
    auto& records = program.keep(std::make_unique<store::RecordStore>());
    auto& players = program.keep(std::make_unique<reg::PlayerRegister>(program.ui()));
    auto& matches =
        program.keep(std::make_unique<catalogue::MatchCatalogue>(records, program.ui(), players, program.directory()));
    catalogue::bindHandlers(matches, players);
    // The user's changes: the backup of the day before the first, steps to undo.
    auto& changes = program.keep(std::make_unique<safety::MatchChanges>(
        records.fileSystem(), program.directory(), [&program] { return program.today()(); },
        safety::TableShape{reg::kRemarkField, reg::kQqField}));
    changes.onBackupFailed(
        [&program](const Text& text) { program.ui().showMessage(text, ui::MessageIcon::Error, "错误"_gbk); });
    players.setChanges(&changes);
    // The player list's context menu: import, export and copy of the players.
    program.keep(std::make_unique<transfer::PlayerMenu>(program.ui(), players, records.fileSystem())).bind();
    // Undo and redo from the list's menu and the keys; renaming and removing matches.
    program.keep(std::make_unique<safety::UndoCommands>(program.ui(), players, changes)).bind();
    program
        .keep(std::make_unique<safety::MatchMenuCommands>(program.ui(), matches, players, changes,
                                                          [&program] { return program.today()(); }))
        .bind();
    // After it, the round jobs: marks from a list, the draw, progress, history, the club's table.
    program.keep(std::make_unique<rounds::RoundMenu>(program.ui(), players, records.fileSystem(), program.directory()))
        .bind();
    program.stages().openCatalogue = [&matches](ui::Ui&, ui::WindowModel&) { matches.openCatalogue(); };
    program.ui().requireHandlers(ui::programLayouts());
    program.ui().requireHandlers(rounds::roundLayouts());
}

}  // namespace tv::app
