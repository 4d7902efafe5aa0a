// The open match, the player list and player editing.
#include "register/player_register.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fatal.h"
#include "fields.h"
#include "match_scope.h"
#include "register/player_rules.h"
#include "register/qq_number.h"
#include "ui/layout_names.h"

namespace tv::reg {

using store::FieldValue;
using store::Values;

namespace detail {

bool readAtCursor(store::RecordStore& store, const std::function<void()>& read) {
    bool atRecord = false;
    const bool read_ = store.withBusyRetry([&] {
        atRecord = store.find([&] {
            read();
            return true;
        });
        return atRecord || !store.lastFindFailed();
    });
    if (!read_) return false;
    if (!atRecord) read();
    return true;
}

bool visitRecords(store::RecordStore& store, const std::function<void()>& start, const std::function<void()>& visit) {
    return store.withBusyRetry([&] {
        start();
        store.find([&] {
            visit();
            return false;
        });
        return !store.lastFindFailed();
    });
}

}  // namespace detail

namespace {

// Whether a QQ number read from a field is the number searched for.
bool sameQq(double stored, double wanted) { return std::fabs(stored - wanted) <= 0.0000001; }

// Field 1 of the record under test, as the search compares it; a field that is not a
// number is a fatal error.
double testedQq(store::RecordStore& store) {
    const FieldValue value = store.readField(kQqField);
    if (!value.isNumber()) fatalError("未得到所需要的数值型数据"_gbk, kErrorNotNumeric);
    return detail::qqNumberOf(value);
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

PlayerRegister::PlayerRegister(store::RecordStore& store, ui::Ui& ui) : store_(store), ui_(ui) {}

PlayerRegister::~PlayerRegister() {
    if (openMatch_) ui_.setIdleTask({});
}

void PlayerRegister::setOpenMatch(const Text& alias) {
    openMatch_ = alias;
    loaded_.reset();
    shownIds_.clear();
    shownStamp_.reset();
    if (ui::WindowModel* main = mainWindow()) main->control(ui::names::kPlayerList).clearRows();
    ui_.setIdleTask([this] { checkForChanges(); });
}

bool PlayerRegister::selectOpenMatch() {
    if (!openMatch_) return false;
    // The store never closes a database, so the open match's alias always selects it.
    return store_.selectDatabase(*openMatch_);
}

void PlayerRegister::closeOpenMatch() {
    if (!openMatch_) return;
    openMatch_.reset();
    loaded_.reset();
    shownIds_.clear();
    shownStamp_.reset();
    if (ui::WindowModel* main = mainWindow()) main->control(ui::names::kPlayerList).clearRows();
    ui_.setIdleTask({});
}

bool PlayerRegister::recordChange(const Text& label, const std::function<bool()>& write) {
    if (!selectOpenMatch()) return false;
    if (changes_ == nullptr) return store_.withBusyRetry(write);
    return changes_->change(store_, *openMatch_, label, write) == safety::StepStatus::Done;
}

ui::WindowModel* PlayerRegister::mainWindow() const { return ui_.window(ui::names::kMainWindow); }

double PlayerRegister::qqBoxNumber() const { return textToNumber(mainWindow()->control(ui::names::kQqBox).text()); }

void PlayerRegister::tellNoMatch() {
    ui_.showMessage("请先在左边的菜单中选择一个比赛！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
}

void PlayerRegister::tellError(const Text& text) { ui_.showMessage(text, ui::MessageIcon::Error, "错误"_gbk); }

void PlayerRegister::tellFailure(const Text& what) {
    tellError(what + (store_.lastFailureWasBusy() ? "，比赛文件正被另一个程序使用，请稍后再试！   "_gbk
                                                  : "，比赛文件无法读写！   "_gbk));
}

void PlayerRegister::tellMoved() { tellError("选手列表已被另一个程序改动，已重新读取，请核对后再试！   "_gbk); }

int PlayerRegister::chosenRow(ui::WindowModel& main, const Text& pickFirst) {
    const int row = main.control(ui::names::kPlayerList).currentRow();
    if (row < 0) ui_.showMessage(pickFirst, ui::MessageIcon::Information, "提示"_gbk);
    return row;
}

bool PlayerRegister::acceptQq(const Text& qqText, std::uint32_t& qq) {
    const QqCheck check = checkQqText(qqText);
    if (!check.ok()) {
        tellError(qqProblemMessage(check.problem));
        return false;
    }
    qq = check.qq;
    return true;
}

// ---------------------------------------------------------------------------------
// The list

bool PlayerRegister::rebuild(MatchScope& match, bool keep) {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return true;
    ui::ControlModel& list = main->control(ui::names::kPlayerList);
    store::RecordStore& store = match.store();

    // What the selection and the cursor stand on, by record id, as the list showed it.
    const auto idAt = [this](int index) -> std::optional<std::int32_t> {
        if (index < 0 || index >= static_cast<int>(shownIds_.size())) return std::nullopt;
        return shownIds_[static_cast<std::size_t>(index)];
    };
    const std::optional<std::int32_t> selectedId = idAt(list.currentRow());
    const std::optional<std::int32_t> cursorId = idAt(store.recordNumber() - 1);

    // Taken before the records are read, so that a change made meanwhile shows next time.
    const auto stamp = store.contentStamp();
    std::vector<detail::PlayerFields> players;
    store.goFirst();
    if (!detail::visitRecords(
            store, [&] { players.clear(); }, [&] { players.push_back(detail::readPlayer(store)); })) {
        return false;
    }

    const Text tick = "√"_gbk;
    list.clearRows();
    shownIds_.clear();
    for (const auto& player : players) {
        const int row = list.insertRow(static_cast<int>(shownIds_.size()), Text("1"));
        list.setCell(row, 0, player.qqText);
        for (int round = 1; round <= kRoundCount; ++round) {
            if (player.marks[static_cast<std::size_t>(round - 1)]) list.setCell(row, round, tick);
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
        (void)store.goTo(cursorRow + 1);
    } else {
        store.goFirst();
        (void)store.skip(static_cast<int>(players.size()));
    }
    if (keep) {
        const int selectedRow = rowOf(selectedId);
        if (selectedRow >= 0) {
            const Restore<bool> quiet(keepingSelection_, true);
            list.setCurrentRow(selectedRow);
        }
    }
    return true;
}

bool PlayerRegister::refreshPlayerList() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return true;
    MatchScope match(*this);
    if (!match) {
        main->control(ui::names::kPlayerList).clearRows();
        shownIds_.clear();
        return true;
    }
    if (rebuild(match, false)) return true;
    tellFailure("读取比赛文件失败，选手列表没有更新"_gbk);
    return false;
}

void PlayerRegister::checkForChanges() {
    if (mainWindow() == nullptr) return;
    MatchScope match(*this);
    if (!match) return;
    const auto stamp = match.store().contentStamp();
    if (!stamp || stamp == shownStamp_) return;
    (void)rebuild(match, true);
}

// ---------------------------------------------------------------------------------
// Searching

PlayerRegister::Search PlayerRegister::searchQq(MatchScope& match, double number,
                                                std::optional<std::int32_t>* foundId) {
    store::RecordStore& store = match.store();
    if (selecting_ && selecting_->number == number && store.recordNumber() == selecting_->record) {
        if (foundId != nullptr) *foundId = selecting_->id;
        return Search::Found;
    }
    store.goFirst();
    bool found = false;
    const bool searched = store.withBusyRetry([&] {
        found = store.find([&] {
            if (!sameQq(testedQq(store), number)) return false;
            if (foundId != nullptr) *foundId = store.recordId();
            return true;
        });
        return found || !store.lastFindFailed();
    });
    if (!searched) return Search::Failed;
    return found ? Search::Found : Search::NotFound;
}

PlayerRegister::Search PlayerRegister::searchOtherQq(MatchScope& match, std::uint32_t qq, std::int32_t except) {
    store::RecordStore& store = match.store();
    const int at = store.recordNumber();
    store.goFirst();
    bool found = false;
    const bool searched = detail::visitRecords(
        store, [&] { found = false; },
        [&] { found = found || (store.recordId() != except && sameQq(testedQq(store), static_cast<double>(qq))); });
    (void)store.goTo(at);
    if (!searched) return Search::Failed;
    return found ? Search::Found : Search::NotFound;
}

bool PlayerRegister::findPlayerByQq() {
    if (mainWindow() == nullptr) return false;
    MatchScope match(*this);
    if (!match) return false;
    return searchQq(match, qqBoxNumber()) == Search::Found;
}

void PlayerRegister::selectFoundRow(MatchScope& match, double number, std::optional<std::int32_t> id) {
    ui::ControlModel& list = mainWindow()->control(ui::names::kPlayerList);
    ui_.setFocus(list);
    int row = match.store().recordNumber() - 1;
    const bool listShowsIt =
        !id || (row < static_cast<int>(shownIds_.size()) && shownIds_[static_cast<std::size_t>(row)] == *id);
    if (!listShowsIt) {
        // Another program moved the players since the list was built: the row at the
        // found record's position shows someone else.
        if (!rebuild(match, false)) return tellFailure("读取比赛文件失败，选手列表没有更新"_gbk);
        const auto found = std::find(shownIds_.begin(), shownIds_.end(), *id);
        if (found == shownIds_.end()) return;  // deleted meanwhile
        row = static_cast<int>(found - shownIds_.begin());
    }
    const Restore<std::optional<Hit>> searching(selecting_, Hit{number, row + 1, id});
    list.setCurrentRow(row);
}

void PlayerRegister::onQqTextChanged() {
    if (mainWindow() == nullptr) return;
    MatchScope match(*this);
    if (!match) return;
    const double number = qqBoxNumber();
    std::optional<std::int32_t> id;
    switch (searchQq(match, number, &id)) {
        case Search::Found: selectFoundRow(match, number, id); break;
        case Search::NotFound: break;
        case Search::Failed: tellFailure("查找选手失败"_gbk); break;
    }
}

// ---------------------------------------------------------------------------------
// Editing

PlayerRegister::Outcome PlayerRegister::actOnRecord(MatchScope& match, int recordNumber,
                                                    const std::function<bool()>& write) {
    store::RecordStore& store = match.store();
    if (!store.withBusyRetry([&] { return store.goTo(recordNumber); })) return Outcome::Failed;
    // goTo stops at the last record of a file that has become shorter.
    if (store.recordNumber() != recordNumber) return Outcome::Moved;
    if (store.withBusyRetry(write)) return Outcome::Done;
    return store.lastFailureWasOtherRecord() ? Outcome::Moved : Outcome::Failed;
}

void PlayerRegister::addPlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    MatchScope match(*this);
    if (!match) return tellNoMatch();
    std::uint32_t qq = 0;
    if (!acceptQq(main->control(ui::names::kQqBox).text(), qq)) return;
    std::optional<std::int32_t> id;
    switch (searchQq(match, static_cast<double>(qq), &id)) {
        case Search::Found:
            tellError("此QQ号码已存在！   "_gbk);
            selectFoundRow(match, static_cast<double>(qq), id);
            return;
        case Search::Failed: return tellFailure("增加选手失败"_gbk);
        case Search::NotFound: break;
    }
    // Players enter in round 1 only ("增加" is disabled in the others): the QQ number,
    // the round 1 mark and the remark; rounds 2 to 5 start false.
    const Values values = detail::playerValues(qq, 1, main->control(ui::names::kWinMark).checked(),
                                               cutRemark(main->control(ui::names::kRemarkBox).text()));
    store::RecordStore& store = match.store();
    if (!recordChange("增加 "_gbk + decimalText(qq), [&] { return store.addRecord(values); })) {
        return tellFailure("增加选手失败"_gbk);
    }
    refreshPlayerList();
}

void PlayerRegister::modifyPlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    MatchScope match(*this);
    if (!match) return tellNoMatch();
    const int row = chosenRow(*main, "请先在列表中选择要修改的选手！   "_gbk);
    if (row < 0) return;
    const int round = main->control(ui::names::kRoundSelector).currentItem() + 1;
    if (round < 1 || round > kRoundCount) return;
    std::uint32_t qq = 0;
    if (!acceptQq(main->control(ui::names::kQqBox).text(), qq)) return;
    if (!loaded_) return tellError("选手资料没有读出，请重新选择要修改的选手！   "_gbk);
    const Loaded loaded = *loaded_;
    // A number another player has is refused; a player who shares his number with an
    // earlier record (files of older versions) keeps it.
    if (!sameQq(loaded.qq, static_cast<double>(qq))) {
        switch (searchOtherQq(match, qq, loaded.id)) {
            case Search::Found: return tellError("此QQ号码已存在！   "_gbk);
            case Search::Failed: return tellFailure("修改选手失败"_gbk);
            case Search::NotFound: break;
        }
    }
    // Only the selected round's mark is given; the other four keep their values.
    const Values values = detail::playerValues(qq, round, main->control(ui::names::kWinMark).checked(),
                                               cutRemark(main->control(ui::names::kRemarkBox).text()));
    store::RecordStore& store = match.store();
    Outcome outcome = Outcome::Failed;
    (void)recordChange("修改 "_gbk + decimalText(qq), [&] {
        outcome = actOnRecord(match, row + 1, [&] { return store.modifyRecord(values, loaded.id); });
        return outcome == Outcome::Done;
    });
    switch (outcome) {
        case Outcome::Done: refreshPlayerList(); return;
        case Outcome::Moved:
            tellMoved();
            (void)rebuild(match, true);
            return;
        case Outcome::Failed: return tellFailure("修改选手失败"_gbk);
    }
}

void PlayerRegister::deletePlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    MatchScope match(*this);
    if (!match) return tellNoMatch();
    const int row = chosenRow(*main, "请先在列表中选择要删除的选手！   "_gbk);
    if (row < 0) return;
    if (!loaded_) return tellError("选手资料没有读出，请重新选择要删除的选手！   "_gbk);
    store::RecordStore& store = match.store();
    const std::int32_t id = loaded_->id;
    Outcome outcome = Outcome::Failed;
    bool purged = false;
    // The record leaves the file at once; the ones behind it move up by one. Should
    // that fail, the record stays behind marked, and the next purge of any program
    // takes it away.
    (void)recordChange("删除 "_gbk + decimalText(static_cast<std::int64_t>(loaded_->qq)), [&] {
        outcome = actOnRecord(match, row + 1, [&] { return store.deleteRecord(id); });
        purged = outcome == Outcome::Done && store.withBusyRetry([&] { return store.purgeDeleted(); });
        return purged;
    });
    switch (outcome) {
        case Outcome::Done: break;
        case Outcome::Moved:
            tellMoved();
            (void)rebuild(match, true);
            return;
        case Outcome::Failed: return tellFailure("删除选手失败"_gbk);
    }
    if (!purged) tellFailure("删除选手失败"_gbk);
    refreshPlayerList();
}

// ---------------------------------------------------------------------------------
// Selecting a row

void PlayerRegister::onPlayerRowSelected() {
    if (keepingSelection_ || mainWindow() == nullptr) return;
    MatchScope match(*this);
    if (!match) return;
    loadSelectedRow(match, false);
}

void PlayerRegister::loadSelectedRow(MatchScope& match, bool again) {
    ui::WindowModel& main = *mainWindow();
    ui::ControlModel& list = main.control(ui::names::kPlayerList);
    const int row = list.currentRow();
    if (row < 0) return;
    loaded_.reset();
    store::RecordStore& store = match.store();
    // Everything the edit group shows is read before any of it changes.
    detail::PlayerFields player;
    if (!store.withBusyRetry([&] { return store.goTo(row + 1); }) ||
        !detail::readAtCursor(store, [&] { player = detail::readPlayer(store); })) {
        return tellFailure("读取选手资料失败"_gbk);
    }
    // The list no longer shows the file (another program changed it): show it again,
    // with the selection on the record the user chose, and load that one.
    if (row < static_cast<int>(shownIds_.size()) && player.id != shownIds_[static_cast<std::size_t>(row)]) {
        if (again || !rebuild(match, true)) return tellFailure("读取选手资料失败"_gbk);
        return loadSelectedRow(match, true);
    }

    // Setting the QQ text searches for it (nested): an earlier record with the same
    // number becomes the current record and its row the current row, loaded by the
    // row selection that raises. The search is made here, before anything changes, and
    // the nested one is answered from it, so that no read can fail halfway through.
    std::optional<std::int32_t> firstId;
    const Search first = searchQq(match, player.qq, &firstId);
    if (first == Search::Failed) return tellFailure("读取选手资料失败"_gbk);
    {
        std::optional<Hit> known = selecting_;
        if (first == Search::Found) known = Hit{player.qq, store.recordNumber(), firstId};
        const Restore<std::optional<Hit>> answered(selecting_, known);
        main.control(ui::names::kQqBox).setText(player.qqText);
    }
    if (list.currentRow() != row) return;
    if (store.recordNumber() != row + 1 && !store.withBusyRetry([&] { return store.goTo(row + 1); })) {
        return tellFailure("读取选手资料失败"_gbk);
    }
    main.control(ui::names::kRemarkBox).setText(player.remark);
    const int index = main.control(ui::names::kRoundSelector).currentItem();
    if (index >= 0 && index < kRoundCount) showRoundMark(main, player.marks[static_cast<std::size_t>(index)]);
    if (player.id) loaded_ = Loaded{*player.id, player.qq};
}

}  // namespace tv::reg
