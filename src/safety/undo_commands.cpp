// Undo and redo from the player list's context menu and the keyboard.
#include "safety/undo_commands.h"

#include <algorithm>

#include "ui/layout_names.h"

namespace tv::safety {

namespace {

// Takes the open match one step back or forward and keeps the player list's menu showing which
// steps are possible. Both directions run through `replay`, which asks the history for a label,
// replays the step on the match's table and reports a refusal. The history is kept by the match's
// path. When it changes, the callback set in `bind` calls `showSteps`, which rebuilds the two menu
// entries.
constexpr const char* kUndoHandler = "undoChange";
constexpr const char* kRedoHandler = "redoChange";

}  // namespace

UndoCommands::UndoCommands(ui::Ui& ui, reg::PlayerRegister& players, MatchChanges& changes)
    : ui_(ui), players_(players), changes_(changes) {}

void UndoCommands::undo() { replay(true); }
void UndoCommands::redo() { replay(false); }

void UndoCommands::replay(bool undo) {
    const Text verb = undo ? "撤销"_gbk : "重做"_gbk;
    reg::OpenMatch* match = players_.openMatch();
    // No open match and no step to replay both end as an empty label, and so in the same message.
    // The label is fetched before the step runs because a refusal names it.
    const std::optional<Text> label =
        match != nullptr ? (undo ? changes_.undoLabel(match->path) : changes_.redoLabel(match->path)) : std::nullopt;
    if (!label) {
        ui_.showMessage("没有可以"_gbk + verb + "的改动！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const MatchRef ref{match->name, match->path};
    const StepStatus status = undo ? changes_.undo(match->table, ref) : changes_.redo(match->table, ref);
    // Refreshed whatever the outcome: Changed means that another program altered the players, and
    // the list should show that too.
    players_.refreshPlayerList();
    switch (status) {
        case StepStatus::Done: return;
        case StepStatus::Changed:
            ui_.showMessage(
                "无法"_gbk + verb + "“"_gbk + *label + "”：有关选手已被另一个程序改动，什么也没有改变！   "_gbk,
                ui::MessageIcon::Error, "错误"_gbk);
            return;
        case StepStatus::Busy:
            ui_.showMessage(verb + "失败，比赛文件正被另一个程序使用，请稍后再试！   "_gbk, ui::MessageIcon::Error,
                            "错误"_gbk);
            return;
        case StepStatus::Failed:
            ui_.showMessage(verb + "失败，比赛文件无法读写！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
            return;
    }
}

void UndoCommands::showSteps() {
    ui::WindowModel* main = ui_.window(ui::names::kMainWindow);
    if (main == nullptr) return;
    std::vector<ui::MenuCommand> commands = ui_.contextMenu(main->control(ui::names::kPlayerList));
    // The old entries are taken out first, so repeated calls do not pile them up and an outdated
    // label disappears. Commands that others put in the menu stay, ahead of these two. With no
    // match open, neither entry comes back.
    std::erase_if(commands,
                  [](const ui::MenuCommand& c) { return c.handler == kUndoHandler || c.handler == kRedoHandler; });
    if (const reg::OpenMatch* match = players_.openMatch()) {
        if (auto label = changes_.undoLabel(match->path)) {
            commands.push_back({"撤销"_gbk + *label, kUndoHandler, "Ctrl+Z"});
        }
        if (auto label = changes_.redoLabel(match->path)) {
            commands.push_back({"重做"_gbk + *label, kRedoHandler, "Ctrl+Y"});
        }
    }
    ui_.setContextMenu(ui::names::kMainWindow, ui::names::kPlayerList, std::move(commands));
}

void UndoCommands::bind() {
    ui_.bindHandler(kUndoHandler, [this](const ui::EventArgs&) { undo(); });
    ui_.bindHandler(kRedoHandler, [this](const ui::EventArgs&) { redo(); });
    // The callback and the handlers hold `this`, so this object must live as long as they can be
    // called.
    changes_.onHistoryChanged([this] { showSteps(); });
}

}  // namespace tv::safety
