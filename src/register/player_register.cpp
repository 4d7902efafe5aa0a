// The open match, the player list and player editing.
#include "register/player_register.h"

#include <cmath>
#include <utility>

#include "base/fatal.h"
#include "fields.h"
#include "register/qq_number.h"

namespace tv::reg {

using store::FieldValue;
using store::Value;
using store::Values;

PlayerRegister::PlayerRegister(store::RecordStore& store, ui::Ui& ui) : store_(store), ui_(ui) {}

bool PlayerRegister::selectOpenMatch() {
    if (!openMatch_) return false;
    // The store never closes a database, so the open match's alias always selects it.
    return store_.selectDatabase(*openMatch_);
}

ui::WindowModel* PlayerRegister::mainWindow() const { return ui_.window("MainWindow"); }

void PlayerRegister::tellNoMatch() {
    ui_.showMessage("请先在左边的菜单中选择一个比赛！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
}

bool PlayerRegister::checkQqRange(std::int32_t& qq) {
    const Text& qqText = mainWindow()->control("QQ号"_gbk).text();
    const std::optional<std::int32_t> number = qqNumberOf(textToNumber(qqText));
    if (!number) {
        ui_.showMessage("QQ号码超出范围，只能在-2147483648到2147483647之间！   "_gbk, ui::MessageIcon::Error,
                        "错误"_gbk);
        return false;
    }
    qq = *number;
    return true;
}

void PlayerRegister::refreshPlayerList() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    ui::ControlModel& list = main->control("超级列表框1"_gbk);
    list.clearRows();
    if (!selectOpenMatch()) return;
    const Text tick = "√"_gbk;
    store_.goFirst();
    const int count = store_.recordCount();
    for (int i = 1; i <= count; ++i) {
        const int row = list.insertRow(i - 1, Text("1"));
        list.setCell(row, 0, detail::readQqText(store_));
        for (int round = 1; round <= kRoundCount; ++round) {
            if (detail::readMark(store_, markField(round))) list.setCell(row, round, tick);
        }
        list.setCell(row, 6, detail::readRemark(store_));
        store_.skip();
    }
}

double PlayerRegister::qqBoxNumber() const { return textToNumber(mainWindow()->control("QQ号"_gbk).text()); }

bool PlayerRegister::findPlayerByQq() {
    if (mainWindow() == nullptr || !selectOpenMatch()) return false;
    const double wanted = qqBoxNumber();
    if (selecting_ && selecting_->number == wanted && store_.recordNumber() == selecting_->record) return true;
    store_.goFirst();
    return store_.find([this, wanted] {
        const FieldValue value = store_.readField(kQqField);
        if (!value.isNumber()) fatalError("未得到所需要的数值型数据"_gbk, kErrorNotNumeric);
        return std::fabs(value.asNumber() - wanted) <= 0.0000001;
    });
}

void PlayerRegister::addPlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!openMatch_) return tellNoMatch();
    if (main->control("QQ号"_gbk).text().empty()) {
        ui_.showMessage("QQ号码不能为空！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
        return;
    }
    if (findPlayerByQq()) {
        ui_.showMessage("此QQ号码已存在！   "_gbk, ui::MessageIcon::Error, "错误"_gbk);
        selectFoundRow(qqBoxNumber());
        return;
    }
    // Refused in place of the write, after the search: a number the field cannot hold is
    // nobody's, and the cursor is left where the failed search puts it.
    std::int32_t qq = 0;
    if (!checkQqRange(qq)) return;
    const bool win = main->control("赢"_gbk).checked();
    // Players enter in round 1 only ("增加" is disabled in the others): the QQ number,
    // the round 1 mark and the remark; rounds 2 to 5 start false.
    const Values values{Value(qq),
                        Value(win),
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        Value(main->control("备注"_gbk).text())};
    selectOpenMatch();
    (void)store_.addRecord(values);
    refreshPlayerList();
}

void PlayerRegister::modifyPlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!openMatch_) return tellNoMatch();
    const int row = main->control("超级列表框1"_gbk).currentRow();
    if (row < 0) {
        ui_.showMessage("请先在列表中选择要修改的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    const bool win = main->control("赢"_gbk).checked();
    const int round = main->control("轮次"_gbk).currentItem() + 1;
    if (round < 1 || round > kRoundCount) return;
    selectOpenMatch();
    store_.goTo(row + 1);
    // Refused in place of the write: the selected row's record stays the current one.
    std::int32_t qq = 0;
    if (!checkQqRange(qq)) return;
    // Only the selected round's mark is given; the other four keep their values.
    Values values(7);
    values[kQqField - 1].emplace(qq);
    values[markField(round) - 1].emplace(win);
    values[kRemarkField - 1].emplace(main->control("备注"_gbk).text());
    (void)store_.modifyRecord(values);
    refreshPlayerList();
}

void PlayerRegister::deletePlayer() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr) return;
    if (!openMatch_) return tellNoMatch();
    const int row = main->control("超级列表框1"_gbk).currentRow();
    if (row < 0) {
        ui_.showMessage("请先在列表中选择要删除的选手！   "_gbk, ui::MessageIcon::Information, "提示"_gbk);
        return;
    }
    selectOpenMatch();
    store_.goTo(row + 1);
    // The record leaves the file at once; the ones behind it move up by one.
    if (store_.deleteRecord()) (void)store_.purgeDeleted();
    refreshPlayerList();
}

void PlayerRegister::selectFoundRow(double number) {
    ui::ControlModel& list = mainWindow()->control("超级列表框1"_gbk);
    ui_.setFocus(list);
    const int record = store_.recordNumber();
    const std::optional<Hit> outer = std::exchange(selecting_, Hit{number, record});
    // Restored however the nested handlers end (a fatal error ends the process anyway).
    struct Restore {
        std::optional<Hit>& slot;
        std::optional<Hit> value;
        ~Restore() { slot = value; }
    } restore{selecting_, outer};
    list.setCurrentRow(record - 1);
}

void PlayerRegister::onQqTextChanged() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr || !openMatch_) return;
    if (findPlayerByQq()) selectFoundRow(qqBoxNumber());
}

void PlayerRegister::onPlayerRowSelected() {
    ui::WindowModel* main = mainWindow();
    if (main == nullptr || !selectOpenMatch()) return;
    const int row = main->control("超级列表框1"_gbk).currentRow();
    if (row < 0) return;
    store_.goTo(row + 1);
    // Setting the QQ text searches for it (nested): an earlier record with the same
    // number becomes the current record and its row the current row.
    main->control("QQ号"_gbk).setText(detail::readQqText(store_));
    selectOpenMatch();
    main->control("备注"_gbk).setText(detail::readRemark(store_));
    onRoundSelected();
}

}  // namespace tv::reg
