// The catalogue of matches, its menu, opening matches and creating them.
#include "catalogue/match_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "store/file_system.h"
#include "store/templates.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::catalogue {

namespace {

using folder::catalogueAlias;

Text catalogueFileName() { return Text(folder::kCatalogueFileName); }

// What opening a match file changed in it, as the user is told it; empty when nothing.
Text repairsText(const store::RecordStore::OpenChanges& changes) {
    std::vector<Text> parts;
    if (changes.purgeFinished) parts.push_back("完成了上次中断的清理"_gbk);
    if (changes.recordsKept != 0) parts.push_back("找回 "_gbk + decimalText(changes.recordsKept) + " 名选手"_gbk);
    if (changes.countLowered != 0) {
        parts.push_back("记录数减去了 "_gbk + decimalText(changes.countLowered) + " 个不存在的记录"_gbk);
    }
    if (changes.recordsDropped != 0) {
        parts.push_back("去掉了 "_gbk + decimalText(changes.recordsDropped) + " 个重复或已删除的记录"_gbk);
    }
    // Less than one record's length: one record the file holds only the start of.
    if (changes.bytesCut != 0) parts.push_back("去掉了 1 个不完整的记录"_gbk);
    if (changes.nextIdRaised) parts.push_back("更正了下一个记录编号"_gbk);
    if (parts.empty()) return {};
    Text text = "打开比赛时修复了文件："_gbk;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? Text() : "，"_gbk) + parts[i];
    return text + "！   "_gbk;
}

}  // namespace

Text matchAlias(int item) { return "项目"_gbk + decimalText(item); }

MatchCatalogue::MatchCatalogue(store::RecordStore& store, ui::Ui& ui, reg::PlayerRegister& players,
                               std::string programDirectory)
    : store_(store), ui_(ui), players_(players), directory_(std::move(programDirectory)) {}

ui::WindowModel* MatchCatalogue::mainWindow() const { return ui_.window(ui::names::kMainWindow); }

void MatchCatalogue::tell(const Text& text) { ui_.showMessage(text, ui::MessageIcon::Error, "错误"_gbk); }

MatchCatalogue::Opened MatchCatalogue::openFromTemplate(const std::string& path, const Text& alias,
                                                        const Bytes& contents, const Text& what) {
    store::FileSystem& fs = store_.fileSystem();
    const auto open = [&] { return store_.openTable(path, alias, store::Table::kUserBusyWait); };
    // A file the store has open already (its path compared as the store compares paths)
    // is that table, whether or not a file of this very name exists.
    store::Result<store::Table> table = open();
    if (table) return {*table, Text()};
    // An existing file is used as it is; only a missing one is written. Another copy
    // may have made it since the open failed: it is opened again all the same.
    if (!table.status().busy()) {
        if (!fs.exists(path)) {
            if (const store::IoStatus created = folder::createFromTemplate(fs, path, contents);
                !created && created.error() != EEXIST) {
                return {std::nullopt, "无法创建"_gbk + what + "！   "_gbk};
            }
        }
        table = open();
    }
    if (!table && table.status().busy()) return {std::nullopt, what + "正被另一个程序使用！   "_gbk};
    if (!table && folder::completeFromTemplate(fs, path, contents)) table = open();
    if (!table) return {std::nullopt, "无法打开"_gbk + what + "！   "_gbk};
    return {*table, Text()};
}

void MatchCatalogue::openCatalogue() {
    Opened opened = openFromTemplate(folder::cataloguePath(directory_), catalogueAlias(), store::catalogueTemplate(),
                                     "比赛目录"_gbk + catalogueFileName());
    catalogue_ = opened.table;
    // Current as well, as opening a database makes it, for code that speaks the store's
    // one current database.
    if (catalogue_) catalogue_->makeCurrent();
    if (!catalogue_) tell(opened.failure);
    fillMatchMenu();
}

std::optional<std::vector<Text>> MatchCatalogue::readNames() {
    if (!catalogue_) return std::nullopt;
    store::Result<std::vector<Text>> names = folder::readCatalogueNames(*catalogue_);
    if (!names) return std::nullopt;
    return std::move(*names);
}

void MatchCatalogue::fillMatchMenu() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui::ControlModel& menu = main->control(ui::names::kMatchMenu);
    std::optional<std::vector<Text>> names;
    if (catalogue_) {
        names = readNames();
        if (!names) {
            tell("无法读取比赛目录"_gbk + catalogueFileName() + "！   "_gbk);
            // Never an item from a failed read: the last good menu stays.
            if (menuFilled_) return;
        }
    }
    menu.removeAllFolders();
    menu.addFolder(catalogueAlias(), 0);
    if (names) {
        for (std::size_t i = 0; i < names->size(); ++i) menu.addItem((*names)[i], 0, static_cast<int>(i));
    }
    menu.addFolder("新建比赛"_gbk, 1);
    menu.addItem("点此新建"_gbk, 1, 0);
    menu.setOpenFolder(0);
    menuFilled_ = names.has_value();
}

void MatchCatalogue::onMatchMenuItemClicked(int folder, int item) {
    if (folder == 0) openMatch(item);
    if (folder == 1 && item == 0) {
        ui::WindowModel* main = mainWindow();
        if (main == nullptr) return;
        ui_.openModal(ui::newMatchWindowLayout(), *main);
    }
}

void MatchCatalogue::openMatch(int item) {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui::ControlModel& menu = main->control(ui::names::kMatchMenu);
    const auto& folders = menu.folders();
    if (item < 0 || folders.empty() || static_cast<std::size_t>(item) >= folders[0].items.size()) return;
    const Text name = menu.itemText(item, 0);
    const Text what = "比赛文件"_gbk + name + ".edb"_gbk;
    const auto path = folder::matchFilePath(directory_, name);
    // A name that cannot be a file here is a match whose file cannot be opened: the open
    // match stays what it was.
    if (!folder::isMatchFileName(name) || !path) {
        tell("无法打开"_gbk + what + "！   "_gbk);
    } else if (const auto names = store_.fileSystem().exists(*path) ? std::nullopt : readNames();
               names && std::find(names->begin(), names->end(), name) == names->end()) {
        // Renamed or removed by another copy since the menu was filled: no new file
        // under the old name.
        tell("此比赛已被另一个程序改名或删除！   "_gbk);
        fillMatchMenu();
    } else {
        // A file the store has open already, maybe through another item of the same
        // name, is that table; a new one is opened under this item's alias.
        Opened opened = openFromTemplate(*path, matchAlias(item), store::matchTemplate(), what);
        if (opened.table) {
            // Current as well, for code that speaks the store's one current database.
            opened.table->makeCurrent();
            players_.setOpenMatch(reg::OpenMatch{name, *path, *opened.table, std::nullopt});
            // The store keeps what opening changed for as long as the file is open;
            // the user hears of it the first time the match is opened.
            if (const Text repairs = repairsText(store_.openChanges());
                !repairs.empty() && repairsTold_.insert(*path).second) {
                ui_.showMessage(repairs, ui::MessageIcon::Information, "提示"_gbk);
            }
        } else {
            tell(opened.failure);
        }
    }
    players_.refreshPlayerList();
}

void MatchCatalogue::reportCreation(bool created, const Text& name, bool cut) {
    if (!created) {
        ui_.showMessage("新建比赛失败！   "_gbk, ui::MessageIcon::Error, "失败"_gbk);
    } else if (cut) {
        ui_.showMessage("新建比赛成功！   \r\n名称过长，比赛名为“"_gbk + name + "”！   "_gbk,
                        ui::MessageIcon::Information, "成功"_gbk);
    } else {
        ui_.showMessage("新建比赛成功！   "_gbk, ui::MessageIcon::Information, "成功"_gbk);
    }
}

std::optional<bool> MatchCatalogue::listed(const Text& name) {
    const auto names = readNames();
    if (!names) return std::nullopt;
    const Text folded = lowerCase(name);
    return std::any_of(names->begin(), names->end(), [&](const Text& listed) { return lowerCase(listed) == folded; });
}

void MatchCatalogue::createMatch() {
    ui::WindowModel* window = ui_.window(ui::names::kNewMatchWindow);
    if (window == nullptr) return;
    const Text typed = window->control(ui::names::kMatchNameBox).text();
    if (const auto refused = folder::refusedMatchName(typed)) {
        // The window stays open for another name.
        tell(*refused);
        return;
    }
    const Text name = folder::cutMatchName(typed);
    const std::optional<std::string> path = folder::matchFilePath(directory_, name);
    // A listed name, also in another letter case: the store compares paths ignoring
    // ASCII case, and on Windows it is the same file.
    const std::optional<bool> known = listed(name);
    if (known == true) {
        tell("此比赛已存在！   "_gbk);
        return;
    }
    store::FileSystem& fs = store_.fileSystem();
    // Refused before anything is written: no catalogue, or one that cannot be read, or
    // a file of that name already there (it is never written over).
    bool added = false;
    if (path && known == false && !fs.exists(*path)) {
        added = catalogue_->addRecord(store::Values{store::Value(name)}).ok();
    }
    if (!added) {
        reportCreation(false, Text(), false);
    } else {
        // The catalogue keeps its record when the file cannot be written; clicking the
        // item later tries to create the file again.
        const bool written = folder::createFromTemplate(fs, *path, store::matchTemplate()).ok();
        reportCreation(written, name, name != typed);
        if (written) fillMatchMenu();
    }
    ui_.closeWindow(*window);
}

void MatchCatalogue::cancelNewMatch() {
    if (ui::WindowModel* window = ui_.window(ui::names::kNewMatchWindow)) ui_.closeWindow(*window);
}

void MatchCatalogue::bindHandlers() {
    ui_.bindHandler(ui::handlers::kOnMatchMenuItemClicked,
                    [this](const ui::EventArgs& args) { onMatchMenuItemClicked(args.folder, args.item); });
    ui_.bindHandler(ui::handlers::kCreateMatch, [this](const ui::EventArgs&) { createMatch(); });
    ui_.bindHandler(ui::handlers::kCancelNewMatch, [this](const ui::EventArgs&) { cancelNewMatch(); });
}

void bindHandlers(MatchCatalogue& catalogue, reg::PlayerRegister& players) {
    players.bindHandlers();
    catalogue.bindHandlers();
}

}  // namespace tv::catalogue
