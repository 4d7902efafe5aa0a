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

namespace {

// The typed name cut at a character boundary to the catalogue field's width.
Text cutToWidth(const Text& typed) {
    const std::string_view bytes = typed.view();
    std::size_t keep = 0;
    while (keep < bytes.size()) {
        const std::size_t length = static_cast<unsigned char>(bytes[keep]) >= 0x80 ? 2 : 1;
        if (keep + length > kMatchNameWidth) break;
        keep += length;
    }
    return Text(bytes.substr(0, std::min(keep, bytes.size())));
}

// Whether a one-byte character of the name is one Windows refuses in a file name.
// Looked at character by character: a two-byte character's trail byte may be 0x5C or
// 0x7C, and is neither "\" nor "|".
bool holdsWindowsRefusedCharacter(const Text& name) {
    const std::string_view bytes = name.view();
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F ||
            std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
            return true;
        }
        ++i;
    }
    return false;
}

// The device name (upper case) a file name stands for on Windows, whatever follows a
// "." after it.
std::optional<std::string> windowsDeviceName(const Text& name) {
    std::string base = name.bytes();
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
        if (base == device) return base;
    }
    if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9') {
        return base;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Text> refusedMatchName(const Text& typed) {
    if (trim(typed).empty()) return "比赛名称不能为空！   "_gbk;
    if (holdsWindowsRefusedCharacter(typed)) return "比赛名称不能含有 \\ / : * ? \" < > | 等字符！   "_gbk;
    const Text name = cutToWidth(typed);
    if (const auto device = windowsDeviceName(name)) {
        return "“"_gbk + Text(*device) + "”是Windows的设备名，不能用作比赛名称！   "_gbk;
    }
    const char last = name.view().back();
    if (last == ' ' || last == '.') return "比赛名称不能以空格或句点结尾！   "_gbk;
    if (lowerCase(name) == Text("lishibisai")) return "“lishibisai”是比赛目录的文件名，不能用作比赛名称！   "_gbk;
    if (!isMatchFileName(name)) return "比赛名称含有无法保存的字符！   "_gbk;
    return std::nullopt;
}

std::optional<Text> newMatchName(const Text& typed) {
    if (refusedMatchName(typed)) return std::nullopt;
    return cutToWidth(typed);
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
        if (auto open = openedMatches_.find(key); open != openedMatches_.end()) {
            if (store_.selectDatabase(open->second)) players_.setOpenMatch(open->second);
        } else {
            const Text alias = matchAlias(item);
            if (const auto failure = openFromTemplate(*path, alias, store::matchTemplate(), what)) {
                tell(*failure);
            } else {
                openedMatches_[key] = alias;
                if (store_.selectDatabase(alias)) players_.setOpenMatch(alias);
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
    if (const auto refused = refusedMatchName(typed)) {
        // The window stays open for another name.
        tell(*refused);
        return;
    }
    const Text name = cutToWidth(typed);
    const std::optional<std::string> path = matchFilePath(name);
    // A listed name, also in another letter case: the store compares paths ignoring
    // ASCII case, and on Windows it is the same file.
    const std::optional<bool> known = catalogueOpen_ ? listed(name) : std::nullopt;
    if (known == true) {
        tell("此比赛已存在！   "_gbk);
        return;
    }
    store::FileSystem& fs = store_.fileSystem();
    // Refused before anything is written: no catalogue, or one that cannot be read, or
    // a file of that name already there (it is never written over).
    bool added = false;
    if (path && known == false && !fs.exists(*path)) {
        CatalogueScope scope(*this);
        added = scope.selected() &&
                store_.withBusyRetry([&] { return store_.addRecord(store::Values{store::Value(name)}); });
    }
    if (!added) {
        reportCreation(false, Text(), false);
    } else {
        // The catalogue keeps its record when the file cannot be written; clicking the
        // item later tries to create the file again.
        int error = 0;
        const bool written = writeNewFile(fs, *path, store::matchTemplate(), error);
        reportCreation(written, name, name != typed);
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
