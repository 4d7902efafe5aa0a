// The catalogue of matches, its menu, opening matches and creating them.
#include "catalogue/match_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "base/paths.h"
#include "base/text_ops.h"
#include "store/file_system.h"
#include "store/templates.h"
#include "ui/layout.h"
#include "ui/layout_names.h"

namespace tv::catalogue {

namespace {

const Text& catalogueAlias() { return "历史比赛"_gbk; }
const Text& catalogueFileName() { return "lishibisai.edb"_gbk; }

bool holdsSeparator(const Text& name) {
    // Character-wise: the trail byte of a two-byte character may be 0x5C.
    return find(name, Text("/")) > 0 || find(name, Text("\\")) > 0;
}

// Writes `contents` to a new file at `path`; a partly written one is removed. EEXIST in
// `error` when something is there already.
bool writeNewFile(store::FileSystem& fs, const std::string& path, const Bytes& contents, int& error) {
    auto created = fs.createNew(path);
    error = created.error();
    if (!created) return false;
    auto& file = *created;
    if (!file->writeAt(contents.data(), contents.size(), 0)) {
        file.reset();
        (void)fs.remove(path);
        return false;
    }
    return true;
}

// Whether the file at `path` holds a beginning of `contents` and nothing else (an empty
// file included): what a template write that stopped leaves. Such a file is written
// whole; true when that succeeded.
bool completeTemplate(store::FileSystem& fs, const std::string& path, const Bytes& contents) {
    auto opened = fs.openExisting(path);
    if (!opened) return false;
    store::File& file = **opened;
    const auto size = file.size();
    if (!size || *size >= static_cast<std::int64_t>(contents.size())) return false;
    Bytes held(static_cast<std::size_t>(*size));
    const auto got = file.readAt(held.data(), held.size(), 0);
    if (!got || *got != held.size()) return false;
    if (!std::equal(held.begin(), held.end(), contents.begin())) return false;
    return file.writeAt(contents.data(), contents.size(), 0).ok();
}

}  // namespace

Text matchAlias(int item) { return "项目"_gbk + decimalText(item); }

bool isMatchFileName(const Text& name) {
    if (trim(name).empty()) return false;
    if (name == Text(".") || name == Text("..") || holdsSeparator(name)) return false;
    // Its file would be the catalogue's on a system that ignores letter case, and the
    // store takes it for the catalogue's everywhere.
    if (lowerCase(name) == Text("lishibisai")) return false;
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

CatalogueScope::CatalogueScope(MatchCatalogue& catalogue)
    : catalogue_(catalogue), selected_(catalogue.selectCatalogue()) {}

CatalogueScope::~CatalogueScope() { (void)catalogue_.players_.selectOpenMatch(); }

MatchCatalogue::MatchCatalogue(store::RecordStore& store, ui::Ui& ui, reg::PlayerRegister& players,
                               std::string programDirectory)
    : store_(store), ui_(ui), players_(players), directory_(std::move(programDirectory)) {}

std::string MatchCatalogue::catalogueFilePath() const {
    return directory_ + pathSeparator().bytes() + "lishibisai.edb";
}

std::optional<std::string> MatchCatalogue::matchFilePath(const Text& name) const {
    auto native = utf8FromGbk(name);
    if (!native) return std::nullopt;
    return directory_ + pathSeparator().bytes() + *native + ".edb";
}

ui::WindowModel* MatchCatalogue::mainWindow() const { return ui_.window(ui::names::kMainWindow); }

bool MatchCatalogue::selectCatalogue() { return catalogueOpen_ && store_.selectDatabase(catalogueAlias()); }

void MatchCatalogue::tell(const Text& text) { ui_.showMessage(text, ui::MessageIcon::Error, "错误"_gbk); }

std::optional<Text> MatchCatalogue::openFromTemplate(const std::string& path, const Text& alias, const Bytes& contents,
                                                     const Text& what) {
    store::FileSystem& fs = store_.fileSystem();
    // An existing file is used as it is; only a missing one is written.
    if (!fs.exists(path)) {
        int error = 0;
        if (!writeNewFile(fs, path, contents, error) && error != EEXIST) {
            return "无法创建"_gbk + what + "！   "_gbk;
        }
    }
    const auto open = [&] { return store_.withBusyRetry([&] { return store_.openDatabaseAt(path, alias); }); };
    if (open()) return std::nullopt;
    if (store_.lastFailureWasBusy()) return what + "正被另一个程序使用！   "_gbk;
    if (completeTemplate(fs, path, contents) && open()) return std::nullopt;
    return "无法打开"_gbk + what + "！   "_gbk;
}

void MatchCatalogue::openCatalogue() {
    const auto failure = openFromTemplate(catalogueFilePath(), catalogueAlias(), store::catalogueTemplate(),
                                          "比赛目录"_gbk + catalogueFileName());
    catalogueOpen_ = !failure;
    if (failure) tell(*failure);
    fillMatchMenu();
}

std::optional<std::vector<Text>> MatchCatalogue::readNames() {
    CatalogueScope scope(*this);
    if (!scope.selected()) return std::nullopt;
    std::vector<Text> names;
    // Each name is read under its record's lock by the scan, which never hits: it ends
    // at the last record, or early for a lock held elsewhere or a failed read.
    const bool whole = store_.withBusyRetry([&] {
        names.clear();
        store_.goFirst();
        const bool hit = store_.find([&] {
            store::FieldValue value = store_.readField(1);
            Text* name = std::get_if<Text>(&value.value);
            if (value.type != store::FieldType::Text || name == nullptr) {
                fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch);
            }
            names.push_back(std::move(*name));
            return false;
        });
        return !hit && !store_.lastFindFailed();
    });
    if (!whole) return std::nullopt;
    return names;
}

void MatchCatalogue::fillMatchMenu() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui::ControlModel& menu = main->control(ui::names::kMatchMenu);
    std::optional<std::vector<Text>> names;
    if (catalogueOpen_) {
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
        CatalogueScope scope(*this);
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
    const auto path = matchFilePath(name);
    // A name that cannot be a file here is a match whose file cannot be opened: the open
    // match stays what it was.
    if (!isMatchFileName(name) || !path) {
        tell("无法打开"_gbk + what + "！   "_gbk);
    } else {
        // Keyed as the store compares paths (ASCII case ignored): a path it already has
        // open, maybe through another item of the same name, is that database.
        const std::string key = lowerCase(Text(*path)).bytes();
        const auto opened = [&](const Text& alias) {
            if (!store_.selectDatabase(alias)) return;
            players_.setOpenMatch(alias);
            if (changes_ != nullptr) changes_->matchOpened(alias, name, *path);
        };
        if (auto open = openedMatches_.find(key); open != openedMatches_.end()) {
            opened(open->second);
        } else if (const auto names = store_.fileSystem().exists(*path) ? std::nullopt : readNames();
                   names && std::find(names->begin(), names->end(), name) == names->end()) {
            // Renamed or removed by another copy since the menu was filled: no new file
            // under the old name.
            tell("此比赛已被另一个程序改名或删除！   "_gbk);
            fillMatchMenu();
        } else {
            const Text alias = matchAlias(item);
            if (const auto failure = openFromTemplate(*path, alias, store::matchTemplate(), what)) {
                tell(*failure);
            } else {
                openedMatches_[key] = alias;
                opened(alias);
            }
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

bool MatchCatalogue::collidesByCase(const Text& name) {
    const auto names = readNames();
    // Unread, a collision cannot be ruled out.
    if (!names) return true;
    const Text folded = lowerCase(name);
    return std::any_of(names->begin(), names->end(),
                       [&](const Text& listed) { return listed != name && lowerCase(listed) == folded; });
}

void MatchCatalogue::createMatch() {
    ui::WindowModel* window = ui_.window(ui::names::kNewMatchWindow);
    if (window == nullptr) return;
    const Text typed = window->control(ui::names::kMatchNameBox).text();
    if (trim(typed).empty()) {
        // The window stays open for a name.
        tell("比赛名称不能为空！   "_gbk);
        return;
    }
    const std::optional<Text> name = newMatchName(typed);
    const std::optional<std::string> path = name ? matchFilePath(*name) : std::nullopt;
    store::FileSystem& fs = store_.fileSystem();
    // Refused before anything is written: a name that cannot be a file here, no
    // catalogue, a file of that name already there (it is never written over), or a
    // name whose file the store would take for another match's (it compares paths
    // ignoring ASCII case, this file system does not).
    bool added = false;
    if (name && path && catalogueOpen_ && !fs.exists(*path) && !collidesByCase(*name)) {
        CatalogueScope scope(*this);
        added = scope.selected() &&
                store_.withBusyRetry([&] { return store_.addRecord(store::Values{store::Value(*name)}); });
    }
    if (!added) {
        reportCreation(false, Text(), false);
    } else {
        // The catalogue keeps its record when the file cannot be written; clicking the
        // item later tries to create the file again.
        int error = 0;
        const bool written = writeNewFile(fs, *path, store::matchTemplate(), error);
        reportCreation(written, *name, *name != typed);
        if (written) fillMatchMenu();
    }
    ui_.closeWindow(*window);
}

void MatchCatalogue::cancelNewMatch() {
    if (ui::WindowModel* window = ui_.window(ui::names::kNewMatchWindow)) ui_.closeWindow(*window);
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
