// The catalogue of matches, its menu, opening matches and creating them.
#include "catalogue/match_catalogue.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "base/paths.h"
#include "base/text_ops.h"
#include "store/templates.h"
#include "ui/layout.h"

namespace tv::catalogue {

namespace {

const Text& catalogueAlias() { return "历史比赛"_gbk; }

}  // namespace

Text matchAlias(int item) { return "项目"_gbk + decimalText(item); }

namespace {

bool holdsSeparator(const Text& name) {
    // Character-wise: the trail byte of a two-byte character may be 0x5C.
    return find(name, Text("/")) > 0 || find(name, Text("\\")) > 0;
}

}  // namespace

bool isMatchFileName(const Text& name) {
    if (name == Text(".") || name == Text("..") || holdsSeparator(name)) return false;
    return utf8FromGbk(name).has_value();
}

std::optional<Text> newMatchName(const Text& typed) {
    if (holdsSeparator(typed)) return std::nullopt;
    const std::string_view bytes = typed.view();
    std::size_t keep = 0;
    while (keep < bytes.size()) {
        const std::size_t length = static_cast<unsigned char>(bytes[keep]) >= 0x80 ? 2 : 1;
        if (keep + length > kMatchNameWidth) break;
        keep += length;
    }
    Text name(bytes.substr(0, std::min(keep, bytes.size())));
    if (!isMatchFileName(name)) return std::nullopt;
    return name;
}

MatchCatalogue::MatchCatalogue(store::RecordStore& store, ui::Ui& ui, reg::PlayerRegister& players,
                               const std::optional<Text>& programDirectory)
    : store_(store),
      ui_(ui),
      players_(players),
      directory_(programDirectory.value_or(Text())),
      directoryKnown_(programDirectory.has_value()) {}

Text MatchCatalogue::catalogueFilePath() const { return directory_ + pathSeparator() + Text("lishibisai.edb"); }

Text MatchCatalogue::matchFilePath(const Text& name) const {
    return directory_ + pathSeparator() + name + Text(".edb");
}

ui::WindowModel* MatchCatalogue::mainWindow() const { return ui_.window("MainWindow"); }

bool MatchCatalogue::selectCatalogue() { return catalogueOpen_ && store_.selectDatabase(catalogueAlias()); }

void MatchCatalogue::openCatalogue() {
    if (!directoryKnown_) return fillMatchMenu();
    const Text path = catalogueFilePath();
    // An existing file is never touched, whatever it holds.
    if (!store::fileExists(path)) (void)store::writeNewFile(path, store::catalogueTemplate());
    catalogueOpen_ = store_.openDatabase(path, catalogueAlias());
    fillMatchMenu();
}

void MatchCatalogue::fillMatchMenu() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui::ControlModel& menu = main->control("卷帘式菜单1"_gbk);
    menu.removeAllFolders();
    menu.addFolder(catalogueAlias(), 0);
    if (selectCatalogue()) {
        store_.goFirst();
        const int count = store_.recordCount();
        for (int i = 1; i <= count; ++i) {
            store::FieldValue value = store_.readField(1);
            Text* name = std::get_if<Text>(&value.value);
            if (value.type != store::FieldType::Text || name == nullptr) {
                fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch);
            }
            menu.addItem(*name, 0, i - 1);
            store_.skip();
        }
        players_.selectOpenMatch();
    }
    menu.addFolder("新建比赛"_gbk, 1);
    menu.addItem("点此新建"_gbk, 1, 0);
    menu.setOpenFolder(0);
}

void MatchCatalogue::onMatchMenuItemClicked(int folder, int item) {
    if (folder == 0) openMatch(item);
    if (folder == 1 && item == 0) {
        ui::WindowModel* main = mainWindow();
        if (main == nullptr) return;
        selectCatalogue();
        ui_.openModal(ui::newMatchWindowLayout(), *main);
        players_.selectOpenMatch();
    }
}

void MatchCatalogue::openMatch(int item) {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui::ControlModel& menu = main->control("卷帘式菜单1"_gbk);
    const auto& folders = menu.folders();
    if (item < 0 || folders.empty() || static_cast<std::size_t>(item) >= folders[0].items.size()) return;
    const Text name = menu.itemText(item, 0);
    // A name that cannot be a file here is a match whose file cannot be opened: the open
    // match stays what it was.
    if (directoryKnown_ && isMatchFileName(name)) {
        const Text path = matchFilePath(name);
        // Keyed as the store compares paths (ASCII case ignored): a path it already has
        // open, maybe through another item of the same name, is that database.
        const Text key = lowerCase(path);
        if (auto open = openedMatches_.find(key); open != openedMatches_.end()) {
            if (store_.selectDatabase(open->second)) players_.setOpenMatch(open->second);
        } else {
            if (!store::fileExists(path)) (void)store::writeNewFile(path, store::matchTemplate());
            const Text alias = matchAlias(item);
            if (store_.openDatabase(path, alias)) {
                openedMatches_[key] = alias;
                if (store_.selectDatabase(alias)) players_.setOpenMatch(alias);
            }
        }
    }
    players_.refreshPlayerList();
}

void MatchCatalogue::reportCreation(bool created) {
    if (created) {
        ui_.showMessage("新建比赛成功！   "_gbk, ui::MessageIcon::Information, "成功"_gbk);
    } else {
        ui_.showMessage("新建比赛失败！   "_gbk, ui::MessageIcon::Error, "失败"_gbk);
    }
}

bool MatchCatalogue::collidesByCase(const Text& name) {
    const Text folded = lowerCase(name);
    if (folded == Text("lishibisai")) return true;
    if (!selectCatalogue()) return false;
    bool collides = false;
    store_.goFirst();
    const int count = store_.recordCount();
    for (int i = 1; i <= count && !collides; ++i) {
        store::FieldValue value = store_.readField(1);
        if (const Text* listed = std::get_if<Text>(&value.value)) {
            collides = *listed != name && lowerCase(*listed) == folded;
        }
        store_.skip();
    }
    players_.selectOpenMatch();
    return collides;
}

void MatchCatalogue::createMatch() {
    ui::WindowModel* window = ui_.window("NewMatchWindow");
    if (window == nullptr) return;
    const std::optional<Text> name = newMatchName(window->control("编辑框1"_gbk).text());
    // Refused before anything is written: a name that cannot be a file here, no
    // catalogue, a file of that name already there (it is never written over), or a
    // name whose file the store would take for another match's or the catalogue's (it
    // compares paths ignoring ASCII case, this file system does not).
    if (!name || !catalogueOpen_ || store::fileExists(matchFilePath(*name)) || collidesByCase(*name)) {
        reportCreation(false);
    } else if (!selectCatalogue() || !store_.addRecord(store::Values{store::Value(*name)})) {
        players_.selectOpenMatch();
        reportCreation(false);
    } else {
        players_.selectOpenMatch();
        // The catalogue keeps its record when the file cannot be written; clicking the
        // item later tries to create the file again.
        const bool written = store::writeNewFile(matchFilePath(*name), store::matchTemplate());
        reportCreation(written);
        if (written) fillMatchMenu();
    }
    ui_.closeWindow(*window);
}

void MatchCatalogue::cancelNewMatch() {
    if (ui::WindowModel* window = ui_.window("NewMatchWindow")) ui_.closeWindow(*window);
}

void MatchCatalogue::bindHandlers() {
    ui_.bindHandler("onMatchMenuItemClicked",
                    [this](const ui::EventArgs& args) { onMatchMenuItemClicked(args.folder, args.item); });
    ui_.bindHandler("createMatch", [this](const ui::EventArgs&) { createMatch(); });
    ui_.bindHandler("cancelNewMatch", [this](const ui::EventArgs&) { cancelNewMatch(); });
}

void bindHandlers(MatchCatalogue& catalogue, reg::PlayerRegister& players) {
    players.bindHandlers();
    catalogue.bindHandlers();
}

}  // namespace tv::catalogue
