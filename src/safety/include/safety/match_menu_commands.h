// The match menu's context menu on the control model: "重命名比赛" (a new name, by the
// rules of a new match's) and "删除比赛" (after a question; the file moves into the
// backups folder) on the item the menu is opened on.
#pragma once

#include <optional>

#include "catalogue/match_catalogue.h"
#include "register/player_register.h"
#include "safety/match_changes.h"
#include "safety/match_moves.h"
#include "ui/control_model.h"

namespace tv::safety {

class MatchMenuCommands {
public:
    // All must outlive the commands.
    MatchMenuCommands(ui::Ui& ui, catalogue::MatchCatalogue& catalogue, reg::PlayerRegister& players,
                      MatchChanges& changes, Today today);

    void renameMatch(int item);
    void removeMatch(int item);
    // The rename window's handlers: its box shows the name; 确定 renames; 取消 closes.
    void loadMatchName();
    void confirmRename();
    void cancelRename();

    void bind();

private:
    // Tells what a move that did not succeed met.
    void tellRefusal(MoveStatus status, const Text& what);
    [[nodiscard]] Text itemName(int item) const;

    ui::Ui& ui_;
    catalogue::MatchCatalogue& catalogue_;
    reg::PlayerRegister& players_;
    MatchChanges& changes_;
    MatchFolder folder_;
    std::optional<Text> renaming_;  // the match whose new name the window asks for
};

}  // namespace tv::safety
