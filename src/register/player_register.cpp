// The open match, the player list and player editing.
#include "register/player_register.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fatal.h"
#include "full_width.h"
#include "register/player_rules.h"
#include "register/qq_number.h"
#include "ui/layout_names.h"

namespace tv::reg {

using store::FieldValue;
using store::Values;

namespace {

// Whether a QQ number read from a field is the number searched for.
bool sameQq(double stored, double wanted) { return std::fabs(stored - wanted) <= 0.0000001; }

// Field 1 of the record under test, as the search compares it: the 32-bit integer kind
// unsigned, the other number kinds as they are; a field that is not a number is a fatal
// error.
double testedQq(store::Table& table) {
    const FieldValue value = table.readField(kQqField);
    if (!value.isNumber()) fatalError("未得到所需要的数值型数据"_gbk, kErrorNotNumeric);
    if (const auto* stored = std::get_if<std::int32_t>(&value.value);
        stored && value.type == store::FieldType::Integer) {
        return static_cast<double>(qqOfField(*stored));
    }
    return value.asNumber();
}

// Restores a flag however the scope ends (a fatal error ends the process anyway).
template <class T>
struct Restore {
    T& slot;
    T value;
    Restore(T& s, T now) : slot(s), value(std::exchange(s, std::move(now))) {}
    ~Restore() { slot = std::move(value); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
};

}  // namespace

PlayerRegister::PlayerRegister(ui::Ui& ui) : ui_(ui) {}

PlayerRegister::~PlayerRegister() {
    if (openMatch_) ui_.setIdleTask({});
}

void PlayerRegister::setOpenMatch(OpenMatch match) {
    match.table.setBusyTimeout(store::Table::kUserBusyWait);
    match.loaded.reset();
    openMatch_ = std::move(match);
    shownIds_.clear();
    shownStamp_.reset();
    if (ui::WindowModel* main = mainWindow()) main->control(ui::names::kPlayerList).clearRows();
    ui_.setIdleTask([this] { checkForChanges(); });
    if (changes_ != nullptr) changes_->matchOpened();
}

void PlayerRegister::closeOpenMatch() {
    if (!openMatch_) return;
    openMatch_.reset();
    shownIds_.clear();
    shownStamp_.reset();
    if (ui::WindowModel* main = mainWindow()) main->control(ui::names::kPlayerList).clearRows();
    ui_.setIdleTask({});
    if (changes_ != nullptr) changes_->matchOpened();
}

store::Status PlayerRegister::recordChange(const Text& label, const std::function<store::Status()>& write) {
    if (changes_ == nullptr || !openMatch_) return write();
    store::Status written(store::StatusCode::Busy);
    const safety::StepStatus step =
        changes_->change(openMatch_->table, {openMatch_->name, openMatch_->path}, label, [&] {
            written = write();
            return written.ok();
        });
    // The file's lock could not be had: nothing ran.
    if (step == safety::StepStatus::Busy) return store::Status(store::StatusCode::Busy);
    return written;
}

ui::WindowModel* PlayerRegister::mainWindow() const { return ui_.window(ui::names::kMainWindow); }

double PlayerRegister::qqBoxNumber() const { return textToNumber(mainWindow()->control(ui::names::kQqBox).text()); }

void PlayerRegister::tellNoMatch() {
    ui_.showMessage("请先在左边的菜单中选择一个比赛！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
}

void PlayerRegister::tellError(const Text& text) { ui_.showMessage(text, ui::MessageIcon::Error, "错误"_gbk); }

void PlayerRegister::tellFailure(const Text& what, const store::Status& why) {
    tellError(what +
              (why.busy() ? "，比赛文件正被另一个程序使用，请稍后再试！   "_gbk : "，比赛文件无法读写！   "_gbk));
}

void PlayerRegister::tellMoved() { tellError("选手列表已被另一个程序改动，已重新读取，请核对后再试！   "_gbk); }

int PlayerRegister::chosenRow(ui::WindowModel& main, const Text& pickFirst) {
    const int row = main.control(ui::names::kPlayerList).currentRow();
    if (row < 0) ui_.showMessage(pickFirst, ui::MessageIcon::Information, "提示"_gbk);
    return row;
}

std::optional<std::uint32_t> PlayerRegister::acceptQq(const Text& qqText) {
    const QqCheck check = checkQqText(qqText);
    if (!check.ok()) {
        tellError(qqProblemMessage(check.problem));
        return std::nullopt;
    }
    return check.qq;
}

// ---------------------------------------------------------------------------------
// The list

store::Status PlayerRegister::rebuild(Table& table, bool keep) {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return {};
    ui::ControlModel& list = main->control(ui::names::kPlayerList);

    // What the selection and the cursor stand on, by record id, as the list showed it.
    const auto idAt = [this](int index) -> std::optional<std::int32_t> {
        if (index < 0 || index >= static_cast<int>(shownIds_.size())) return std::nullopt;
        return shownIds_[static_cast<std::size_t>(index)];
    };
    const std::optional<std::int32_t> selectedId = idAt(list.currentRow());
    const std::optional<std::int32_t> cursorId = idAt(table.recordNumber() - 1);

    // Taken before the records are read, so that a change made meanwhile shows next time.
    const auto stamp = table.contentStamp();
    std::vector<Player> players;
    table.goFirst();
    if (const store::Status read = table.scan([&] { players.clear(); }, [&] { players.push_back(readPlayer(table)); });
        !read) {
        return read;
    }

    const Text tick = "√"_gbk;
    list.clearRows();
    shownIds_.clear();
    for (const Player& player : players) {
        const int row = list.insertRow(static_cast<int>(shownIds_.size()), Text("1"));
        list.setCell(row, 0, decimalText(player.qq));
        for (int round = 1; round <= kRoundCount; ++round) {
            if (player.rounds[static_cast<std::size_t>(round - 1)]) list.setCell(row, round, tick);
        }
        list.setCell(row, kRemarkField - 1, player.remark);
        shownIds_.push_back(player.id.value_or(0));
    }
    shownStamp_ = stamp;

    const auto rowOf = [this](std::optional<std::int32_t> id) -> int {
        if (!id) return -1;
        const auto found = std::find(shownIds_.begin(), shownIds_.end(), *id);
        return found == shownIds_.end() ? -1 : static_cast<int>(found - shownIds_.begin());
    };
    const int cursorRow = keep ? rowOf(cursorId) : -1;
    // The end position (record 1 of an empty table), or the cursor's record again.
    if (cursorRow >= 0) {
        (void)table.goTo(cursorRow + 1);
    } else {
        table.goFirst();
        (void)table.skip(static_cast<int>(players.size()));
    }
    if (keep) {
        const int selectedRow = rowOf(selectedId);
        if (selectedRow >= 0) {
            const Restore<bool> quiet(keepingSelection_, true);
            list.setCurrentRow(selectedRow);
        }
    }
    return {};
}

bool PlayerRegister::refreshPlayerList() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return true;
    if (!openMatch_) {
        main->control(ui::names::kPlayerList).clearRows();
        shownIds_.clear();
        return true;
    }
    const store::Status rebuilt = rebuild(openMatch_->table, false);
    if (rebuilt) return true;
    tellFailure("读取比赛文件失败，选手列表没有更新"_gbk, rebuilt);
    return false;
}

void PlayerRegister::checkForChanges() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr || !openMatch_) return;
    Table& table = openMatch_->table;
    const auto stamp = table.contentStamp();
    if (!stamp || stamp == shownStamp_) return;
    const std::optional<OpenMatch::Loaded> loaded = openMatch_->loaded;
    if (!rebuild(table, true) || !loaded || main->control(ui::names::kPlayerList).currentRow() < 0) return;
    // The selected player changed in the file: the edit group follows, unless the user
    // has edited it since it was loaded (then "修改" or "删除" tells him).
    const int round = main->control(ui::names::kRoundSelector).currentItem();
    const bool markShown =
        round >= 0 && round < kRoundCount &&
        main->control(ui::names::kWinMark).checked() == loaded->player.rounds[static_cast<std::size_t>(round)];
    const bool edited = main->control(ui::names::kQqBox).text() != loaded->qqText ||
                        main->control(ui::names::kRemarkBox).text() != loaded->remark || !markShown;
    if (edited || !changedSinceLoaded(table, *loaded)) return;
    const int cursor = table.recordNumber();
    loadSelectedRow(table, false);
    (void)table.goTo(cursor);
}

// ---------------------------------------------------------------------------------
// Searching

store::Result<bool> PlayerRegister::searchQq(Table& table, double number, std::optional<std::int32_t>* foundId) {
    if (selecting_ && selecting_->number == number && table.recordNumber() == selecting_->record) {
        if (foundId != nullptr) *foundId = selecting_->id;
        return true;
    }
    table.goFirst();
    return table.find([&] {
        if (!sameQq(testedQq(table), number)) return false;
        if (foundId != nullptr) *foundId = table.recordId();
        return true;
    });
}

store::Result<bool> PlayerRegister::searchOtherQq(Table& table, std::uint32_t qq, std::int32_t except) {
    const int at = table.recordNumber();
    table.goFirst();
    bool found = false;
    const store::Status searched = table.scan(
        [&] { found = false; },
        [&] { found = found || (table.recordId() != except && sameQq(testedQq(table), static_cast<double>(qq))); });
    (void)table.goTo(at);
    if (!searched) return searched;
    return found;
}

bool PlayerRegister::findPlayerByQq() {
    if (mainWindow() == nullptr || !openMatch_) return false;
    const store::Result<bool> found = searchQq(openMatch_->table, qqBoxNumber());
    return found && *found;
}

bool PlayerRegister::longerQqShown(const Text& qqText) const {
    std::string typed = detail::narrowFullWidth(qqText.view(), std::nullopt);
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    typed = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    const auto& rows = mainWindow()->control(ui::names::kPlayerList).rows();
    return std::any_of(rows.begin(), rows.end(), [&](const std::vector<Text>& row) {
        return !row.empty() && row[0].size() > typed.size() && row[0].view().starts_with(typed);
    });
}

void PlayerRegister::selectFoundRow(Table& table, double number, std::optional<std::int32_t> id, bool keepFocus) {
    ui::ControlModel& list = mainWindow()->control(ui::names::kPlayerList);
    if (!keepFocus) ui_.setFocus(list);
    int row = table.recordNumber() - 1;
    const bool listShowsIt =
        !id || (row < static_cast<int>(shownIds_.size()) && shownIds_[static_cast<std::size_t>(row)] == *id);
    if (!listShowsIt) {
        // Another program moved the players since the list was built: the row at the
        // found record's position shows someone else.
        if (const store::Status rebuilt = rebuild(table, false); !rebuilt) {
            return tellFailure("读取比赛文件失败，选手列表没有更新"_gbk, rebuilt);
        }
        const auto found = std::find(shownIds_.begin(), shownIds_.end(), *id);
        if (found == shownIds_.end()) return;  // deleted meanwhile
        row = static_cast<int>(found - shownIds_.begin());
    }
    const Restore<std::optional<Hit>> searching(selecting_, Hit{number, row + 1, id});
    list.setCurrentRow(row);
}

void PlayerRegister::onQqTextChanged() {
    if (mainWindow() == nullptr || !openMatch_) return;
    Table& table = openMatch_->table;
    const double number = qqBoxNumber();
    std::optional<std::int32_t> id;
    // A search that cannot read the file finds nobody without a word: the button the
    // user presses next says why it cannot act, so that one action shows one message.
    const store::Result<bool> found = searchQq(table, number, &id);
    if (!found || !*found) return;
    // While a longer number of the match starts with the text typed so far (88888 and
    // 888888), the focus and the caret stay in the QQ box for the next digit; the
    // selection follows the text.
    selectFoundRow(table, number, id, longerQqShown(mainWindow()->control(ui::names::kQqBox).text()));
}

// ---------------------------------------------------------------------------------
// Editing

store::Status PlayerRegister::actOnRecord(Table& table, int recordNumber, const std::function<store::Status()>& write) {
    if (const store::Status moved = table.goTo(recordNumber); !moved) return moved;
    // goTo stops at the last record of a file that has become shorter.
    if (table.recordNumber() != recordNumber) return store::Status(store::StatusCode::Changed);
    return write();
}

void PlayerRegister::addPlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!openMatch_) return tellNoMatch();
    Table& table = openMatch_->table;
    const std::optional<std::uint32_t> accepted = acceptQq(main->control(ui::names::kQqBox).text());
    if (!accepted) return;
    const std::uint32_t qq = *accepted;
    std::optional<std::int32_t> id;
    const store::Result<bool> found = searchQq(table, static_cast<double>(qq), &id);
    if (!found) return tellFailure("增加选手失败"_gbk, found.status());
    if (*found) {
        tellError("此QQ号码已存在！   "_gbk);
        selectFoundRow(table, static_cast<double>(qq), id);
        return;
    }
    // Players enter in round 1 only ("增加" is disabled in the others): the QQ number,
    // the round 1 mark and the remark; rounds 2 to 5 start false.
    const Values values = playerValues(qq, 1, main->control(ui::names::kWinMark).checked(),
                                       cutRemark(main->control(ui::names::kRemarkBox).text()));
    const store::Status added = recordChange("增加 "_gbk + decimalText(qq), [&] { return table.addRecord(values); });
    if (!added) return tellFailure("增加选手失败"_gbk, added);
    refreshPlayerList();
}

void PlayerRegister::modifyPlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!openMatch_) return tellNoMatch();
    Table& table = openMatch_->table;
    const int row = chosenRow(*main, "请先在列表中选择要修改的选手！   "_gbk);
    if (row < 0) return;
    const int round = main->control(ui::names::kRoundSelector).currentItem() + 1;
    if (round < 1 || round > kRoundCount) return;
    const std::optional<std::uint32_t> accepted = acceptQq(main->control(ui::names::kQqBox).text());
    if (!accepted) return;
    const std::uint32_t qq = *accepted;
    if (!openMatch_->loaded) return tellError("选手资料没有读出，请重新选择要修改的选手！   "_gbk);
    const OpenMatch::Loaded loaded = *openMatch_->loaded;
    // A number another player has is refused; a player who shares his number with an
    // earlier record (files of older versions) keeps it.
    if (loaded.qq != qq) {
        const store::Result<bool> other = searchOtherQq(table, qq, loaded.id);
        if (!other) return tellFailure("修改选手失败"_gbk, other.status());
        if (*other) return tellError("此QQ号码已存在！   "_gbk);
    }
    // Only the selected round's mark is given; the other four keep their values.
    const bool won = main->control(ui::names::kWinMark).checked();
    Values values = playerValues(qq, round, won, cutRemark(main->control(ui::names::kRemarkBox).text()));
    // A round set to lost while later rounds hold wins would break the round rule: the
    // user decides whether those wins go too, or nothing changes.
    if (!won && round < kRoundCount) {
        Player player;
        store::Status read = table.goTo(row + 1);
        if (read) read = table.readRecord([&] { player = readPlayer(table); });
        if (!read) return tellFailure("修改选手失败"_gbk, read);
        Text later;
        for (int r = round + 1; r <= kRoundCount; ++r) {
            if (!player.rounds[static_cast<std::size_t>(r - 1)]) continue;
            later += (later.empty() ? Text() : "、"_gbk) + roundName(r);
            values[static_cast<std::size_t>(markField(r) - 1)].emplace(false);
        }
        if (!later.empty() && !ui_.askQuestion("该选手"_gbk + later + "也是胜者。"_gbk + roundName(round) +
                                                   "改为输，是否同时取消其后各轮的胜出记录？"_gbk,
                                               "修改选手"_gbk)) {
            return;
        }
    }
    // Written only while the record is the one loaded, as it was loaded: a change
    // another program made since is never undone.
    const store::Status modified = recordChange("修改 "_gbk + decimalText(qq), [&] {
        return actOnRecord(table, row + 1, [&] {
            return table.modifyRecord(values, loaded.id, [&] { return isLoaded(table, loaded); });
        });
    });
    if (modified) {
        refreshPlayerList();
    } else if (modified.code() == store::StatusCode::Changed) {
        showChanged(table);
    } else {
        tellFailure("修改选手失败"_gbk, modified);
    }
}

bool PlayerRegister::isLoaded(Table& table, const OpenMatch::Loaded& loaded) {
    const Player now = readPlayer(table);
    return now == loaded.player;
}

void PlayerRegister::showChanged(Table& table) {
    ui::WindowModel& main = *mainWindow();
    ui::ControlModel& list = main.control(ui::names::kPlayerList);
    const std::optional<OpenMatch::Loaded> loaded = openMatch_->loaded;
    // The list shows the file again, the selection on the same record; the edit group
    // shows that record as it is now when it is not the one loaded any more.
    if (rebuild(table, true) && loaded && list.currentRow() >= 0 && changedSinceLoaded(table, *loaded)) {
        loadSelectedRow(table, false);
    }
    tellMoved();
}

bool PlayerRegister::changedSinceLoaded(Table& table, const OpenMatch::Loaded& loaded) {
    const int row = mainWindow()->control(ui::names::kPlayerList).currentRow();
    Player now;
    store::Status read = table.goTo(row + 1);
    if (read) read = table.readRecord([&] { now = readPlayer(table); });
    return read && now != loaded.player;
}

void PlayerRegister::deletePlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!openMatch_) return tellNoMatch();
    Table& table = openMatch_->table;
    const int row = chosenRow(*main, "请先在列表中选择要删除的选手！   "_gbk);
    if (row < 0) return;
    if (!openMatch_->loaded) return tellError("选手资料没有读出，请重新选择要删除的选手！   "_gbk);
    const OpenMatch::Loaded loaded = *openMatch_->loaded;
    // The record leaves the file at once, the ones behind it move up by one; marked and
    // purged in one step, so that a failure leaves it in the file as it was, and only
    // while it is the record loaded, unchanged.
    const store::Status deleted = recordChange("删除 "_gbk + decimalText(loaded.qq), [&] {
        return actOnRecord(table, row + 1,
                           [&] { return table.removeRecord(loaded.id, [&] { return isLoaded(table, loaded); }); });
    });
    if (deleted.code() == store::StatusCode::Changed) return showChanged(table);
    if (!deleted) return tellFailure("删除选手失败"_gbk, deleted);
    refreshPlayerList();
}

// ---------------------------------------------------------------------------------
// Selecting a row

void PlayerRegister::onPlayerRowSelected() {
    if (keepingSelection_ || mainWindow() == nullptr || !openMatch_) return;
    loadSelectedRow(openMatch_->table, false);
}

void PlayerRegister::loadSelectedRow(Table& table, bool again) {
    ui::WindowModel& main = *mainWindow();
    ui::ControlModel& list = main.control(ui::names::kPlayerList);
    const int row = list.currentRow();
    if (row < 0) return;
    openMatch_->loaded.reset();
    // Everything the edit group shows is read before any of it changes.
    Player player;
    store::Status read = table.goTo(row + 1);
    if (read) read = table.readRecord([&] { player = readPlayer(table); });
    if (!read) return tellFailure("读取选手资料失败"_gbk, read);
    // The list no longer shows the file (another program changed it): show it again,
    // with the selection on the record the user chose, and load that one.
    if (row < static_cast<int>(shownIds_.size()) && player.id != shownIds_[static_cast<std::size_t>(row)]) {
        if (again) return tellFailure("读取选手资料失败"_gbk, store::Status(store::StatusCode::Changed));
        if (const store::Status rebuilt = rebuild(table, true); !rebuilt) {
            return tellFailure("读取选手资料失败"_gbk, rebuilt);
        }
        return loadSelectedRow(table, true);
    }

    // Setting the QQ text searches for it (nested): an earlier record with the same
    // number becomes the current record and its row the current row, loaded by the
    // row selection that raises. The search is made here, before anything changes, and
    // the nested one is answered from it, so that no read can fail halfway through.
    const auto number = static_cast<double>(player.qq);
    std::optional<std::int32_t> firstId;
    const store::Result<bool> first = searchQq(table, number, &firstId);
    if (!first) return tellFailure("读取选手资料失败"_gbk, first.status());
    {
        std::optional<Hit> known = selecting_;
        if (*first) known = Hit{number, table.recordNumber(), firstId};
        const Restore<std::optional<Hit>> answered(selecting_, known);
        main.control(ui::names::kQqBox).setText(decimalText(player.qq));
    }
    if (list.currentRow() != row) return;
    if (table.recordNumber() != row + 1) {
        if (const store::Status back = table.goTo(row + 1); !back) return tellFailure("读取选手资料失败"_gbk, back);
    }
    main.control(ui::names::kRemarkBox).setText(player.remark);
    const int index = main.control(ui::names::kRoundSelector).currentItem();
    if (index >= 0 && index < kRoundCount) showRoundMark(main, player.rounds[static_cast<std::size_t>(index)]);
    if (player.id) {
        openMatch_->loaded = OpenMatch::Loaded{*player.id, player.qq, player, decimalText(player.qq), player.remark};
    }
}

}  // namespace tv::reg
