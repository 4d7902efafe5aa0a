// Undo and redo of the user's changes to the open match on the control model: the
// player list's context menu names the step ("撤销增加 12345678"), Ctrl+Z and Ctrl+Y run
// it, and every window system shows the same.
#pragma once

#include "register/player_register.h"
#include "safety/match_changes.h"
#include "ui/control_model.h"

namespace tv::safety {

class UndoCommands {
public:
    // All must outlive the commands.
    UndoCommands(ui::Ui& ui, reg::PlayerRegister& players, MatchChanges& changes);

    void undo();
    void redo();
    // Binds the two handlers and keeps the player list's menu naming the steps.
    void bind();

private:
    void replay(bool undo);
    // The player list's menu: its other commands, then undo and redo while they have a
    // step.
    void showSteps();

    ui::Ui& ui_;
    reg::PlayerRegister& players_;
    MatchChanges& changes_;
};

}  // namespace tv::safety
