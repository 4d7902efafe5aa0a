// Renaming and removing matches from the match menu.
#include "safety/match_menu_commands.h"

#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::safety {

// Carries a choice from the match menu through to the match folder and then brings the rest of the
// program into line with it. A rename spans several handlers that share `renaming_`: one opens the
// modal window, one fills its box, one confirms. Removal runs in a single handler after a
// question. In both, `folder_` does its work first; only on Done are the open match and the change
// history adjusted, and a finished change ends with the match menu filled anew.
MatchMenuCommands::MatchMenuCommands(ui::Ui& ui, catalogue::MatchCatalogue& catalogue, reg::PlayerRegister& players,
                                     MatchChanges& changes, Today today)
    : ui_(ui),
      catalogue_(catalogue),
      players_(players),
      changes_(changes),
      folder_(catalogue.programDirectory(), std::move(today)) {}

Text MatchMenuCommands::itemName(int item) const {
    ui::WindowModel* main = ui_.window(ui::names::kMainWindow);
    // Without a main window the name is an empty text, so callers need no check of their own.
    return main != nullptr ? main->control(ui::names::kMatchMenu).itemText(item, 0) : Text();
}

void MatchMenuCommands::tellRefusal(MoveStatus status, const Text& what) {
    Text text;
    switch (status) {
        case MoveStatus::Done: return;
        case MoveStatus::NoSuchMatch: text = "此比赛已被另一个程序改名或删除！   "_gbk; break;
        case MoveStatus::NameRefused: text = "这个名称不能用作比赛名称！   "_gbk; break;
        case MoveStatus::NameTaken: text = "此比赛已存在！   "_gbk; break;
        case MoveStatus::FileInUse:
            text = "比赛文件正被打开，这个系统不能"_gbk +
                   (what == "改名"_gbk ? "给打开的文件改名"_gbk : "移走打开的文件"_gbk) + "，什么也没有改变！   "_gbk;
            break;
        case MoveStatus::Locked: text = "比赛目录正被另一个程序使用，请稍后再试！   "_gbk; break;
        // The first two of these come from restoring a backup, which this menu does not offer;
        // they share the general message so that the switch covers them too.
        case MoveStatus::NoSuchBackup:
        case MoveStatus::NotAMatchFile:
        case MoveStatus::Failed: text = what + "比赛失败！   "_gbk; break;
    }
    ui_.showMessage(text, ui::MessageIcon::Error, "失败"_gbk);
}

void MatchMenuCommands::renameMatch(int item) {
    ui::WindowModel* main = ui_.window(ui::names::kMainWindow);
    if (main == nullptr || item < 0) return;
    // The name is kept, not the item number, because the window's handlers run while openModal is
    // active and find the match through `renaming_`. Clearing it afterwards makes a late
    // loadMatchName or confirmRename do nothing.
    renaming_ = itemName(item);
    ui_.openModal(ui::renameMatchWindowLayout(), *main);
    renaming_.reset();
}

void MatchMenuCommands::loadMatchName() {
    ui::WindowModel* window = ui_.window(ui::names::kRenameMatchWindow);
    if (window != nullptr && renaming_) window->control(ui::names::kMatchNameBox).setText(*renaming_);
}

void MatchMenuCommands::confirmRename() {
    ui::WindowModel* window = ui_.window(ui::names::kRenameMatchWindow);
    if (window == nullptr || !renaming_) return;
    const Text typed = window->control(ui::names::kMatchNameBox).text();
    // Trimming serves this test only; the text goes on to the folder as typed, and the folder cuts
    // it to the name it will use. That is why the code below uses `done.name` and not `typed`.
    if (trim(typed).empty()) {
        // The window stays open for a name.
        ui_.showMessage("比赛名称不能为空！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
        return;
    }
    // The rules of a new match's name, with their own messages; the window stays open.
    if (const std::optional<Text> why = folder::refusedMatchName(typed)) {
        ui_.showMessage(*why, ui::MessageIcon::Error, "错误"_gbk);
        return;
    }
    const MoveResult done = folder_.rename(*renaming_, typed);
    if (done.status == MoveStatus::Done) {
        // This copy's open file went with the rename (where the system allows it).
        const std::string file = folder_.fileOf(done.name).value_or(std::string());
        if (reg::OpenMatch* open = players_.openMatch(); open != nullptr && open->name == *renaming_) {
            // The history is told first, while `open->path` still holds the old path it is looked
            // up by; the next lines overwrite it.
            changes_.matchRenamed(open->path, {done.name, file});
            open->name = done.name;
            open->path = file;
        }
        ui_.showMessage("比赛已改名为“"_gbk + done.name + "”！   "_gbk, ui::MessageIcon::Information, "成功"_gbk);
    } else {
        tellRefusal(done.status, "改名"_gbk);
    }
    // Reached after a refusal as well. The refusal may mean that another program renamed or
    // removed the match, so the menu is filled again in either case.
    ui_.closeWindow(*window);
    catalogue_.fillMatchMenu();
}

void MatchMenuCommands::cancelRename() {
    if (ui::WindowModel* window = ui_.window(ui::names::kRenameMatchWindow)) ui_.closeWindow(*window);
}

void MatchMenuCommands::removeMatch(int item) {
    if (item < 0) return;
    const Text name = itemName(item);
    if (!ui_.askQuestion("确实要删除比赛“"_gbk + name + "”吗？\r\n比赛文件将移到backups文件夹，可以再恢复。"_gbk,
                         "删除比赛"_gbk)) {
        return;
    }
    const MoveResult done = folder_.remove(name);
    if (done.status != MoveStatus::Done) return tellRefusal(done.status, "删除"_gbk);
    // The match's file has left the folder: this copy no longer has it open.
    if (const reg::OpenMatch* open = players_.openMatch(); open != nullptr && open->name == name) {
        players_.closeOpenMatch();
    }
    // fileOf works the path out from the name alone, so it still answers after the file has gone
    // to the backups.
    if (const auto file = folder_.fileOf(name)) changes_.matchRemoved(*file);
    ui_.showMessage("比赛“"_gbk + name + "”已删除，比赛文件已移到backups文件夹！   "_gbk, ui::MessageIcon::Information,
                    "成功"_gbk);
    catalogue_.fillMatchMenu();
}

void MatchMenuCommands::bind() {
    ui_.bindHandler("renameMatchFromMenu", [this](const ui::EventArgs& args) {
        // Items of other folders are ignored.
        if (args.folder == 0) renameMatch(args.item);
    });
    ui_.bindHandler("removeMatchFromMenu", [this](const ui::EventArgs& args) {
        if (args.folder == 0) removeMatch(args.item);
    });
    ui_.bindHandler("loadMatchName", [this](const ui::EventArgs&) { loadMatchName(); });
    ui_.bindHandler("renameMatch", [this](const ui::EventArgs&) { confirmRename(); });
    ui_.bindHandler("cancelRenameMatch", [this](const ui::EventArgs&) { cancelRename(); });
    ui_.setContextMenu(ui::names::kMainWindow, ui::names::kMatchMenu,
                       {{"重命名比赛"_gbk, "renameMatchFromMenu", ""}, {"删除比赛"_gbk, "removeMatchFromMenu", ""}});
}

}  // namespace tv::safety
